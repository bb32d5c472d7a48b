// Registers the device directory's windows with the main window's commands.
#pragma once

namespace orv {

class ZT_MainForm;

// Add and Edit of the device list open the device editor, the pager database
// conversion its window; each is owned by the main window, which it disables
// while it is open.
void RegisterDirectoryWindows(ZT_MainForm* mainForm);

}  // namespace orv

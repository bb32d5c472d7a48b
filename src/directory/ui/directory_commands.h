// Registers the device directory's windows with the main window's commands.
#pragma once

namespace orv {

class ZT_MainForm;

void RegisterDirectoryWindows(ZT_MainForm* mainForm);

}  // namespace orv

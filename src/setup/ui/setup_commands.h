// Registers the configuration windows with the main window's commands.
#pragma once

namespace orv {

class ZT_MainForm;

// Configure, Line Settings and Meet-Me Line Settings open their windows
// owned by the main window, which they disable while they are open.
void RegisterSetupWindows(ZT_MainForm* mainForm);

// The main window's part of the configuration apply.
struct ConfigureContext;
ConfigureContext MainFormConfigureContext(ZT_MainForm* mainForm);

}  // namespace orv

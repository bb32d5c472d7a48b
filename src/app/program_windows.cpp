/*
 * Passes one main window to the registration functions of the subsystems in a fixed order; the
 * program's start registers its windows through this call alone, so a new group of windows needs
 * its line here.
 */
#include "app/program_windows.h"

#include "console/ui/main_form.h"
#include "directory/ui/directory_commands.h"
#include "panel/ui/panel_commands.h"
#include "presets/ui/phrase_book_windows.h"
#include "reports/ui/report_window.h"
#include "setup/ui/serial_port_list_window.h"
#include "setup/ui/setup_commands.h"
#include "triggers/ui/trigger_windows.h"

namespace orv {

void RegisterProgramWindows(ZT_MainForm* mainForm) {
  RegisterSetupWindows(mainForm);
  RegisterSerialPortWindows(mainForm);
  RegisterDirectoryWindows(mainForm);
  RegisterReportWindows(mainForm);
  RegisterTriggerWindows(mainForm);
  RegisterPresetWindows(mainForm);
  RegisterPanelWindows(mainForm);
}

}  // namespace orv

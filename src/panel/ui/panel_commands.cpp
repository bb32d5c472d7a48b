/*
 * Ties the two panel windows to their menu commands; mainWindow must outlive the Visual Control
 * Panel command, which keeps the plain pointer.
 */
#include "panel/ui/panel_commands.h"

#include "console/menus.h"
#include "panel/ui/control_panel_window.h"
#include "panel/ui/system_monitor_window.h"

namespace orv {

void RegisterPanelWindows(QWidget* mainWindow) {
  RegisterSystemMonitorWindow(mainWindow);
  RegisterCommand(Command::VisualControlPanel, [mainWindow] { OpenVisualControlPanel(mainWindow); });
}

}  // namespace orv

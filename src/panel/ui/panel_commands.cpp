#include "panel/ui/panel_commands.h"

#include "console/menus.h"
#include "panel/ui/control_panel_window.h"

namespace orv {

void RegisterPanelWindows(QWidget* mainWindow) {
  RegisterCommand(Command::VisualControlPanel, [mainWindow] { OpenVisualControlPanel(mainWindow); });
}

}  // namespace orv

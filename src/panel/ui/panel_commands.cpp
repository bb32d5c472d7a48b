#include "panel/ui/panel_commands.h"

namespace orv {

void RegisterPanelWindows(QWidget* mainWindow) { (void)mainWindow; }

}  // namespace orv

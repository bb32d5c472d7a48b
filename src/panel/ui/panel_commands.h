#pragma once

class QWidget;

namespace orv {

// Registers the System Monitor and Visual Control Panel windows with the
// main window's Tools commands.
void RegisterPanelWindows(QWidget* mainWindow);

}  // namespace orv

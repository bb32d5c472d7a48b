// ZT_GEN_SetupCOM: the list of every serial port of the installation, the
// way into the port editor. No ports are added or deleted: every port
// number has its record, and the administrator only edits ports.
#pragma once

#include <QWidget>

#include "records/ui/record_frame.h"

namespace orv {

constexpr int kSerialPortListHelpTopic = 102310;

class ZT_GEN_SetupCOM : public RecordListWindow {
  Q_OBJECT

 public:
  // Builds and loads the window; mainWindow is where the loading message shows.
  explicit ZT_GEN_SetupCOM(QWidget* mainWindow);

  void CloseWindow() { close(); }
  // Fills the rows; true when the table was loaded and the rows built.
  bool LoadSerialPortList() { return Fill(); }
  // Sets each row's State column to its port's state as it is now.
  void FollowPortStates();
  // How often the State column is brought up to date.
  static constexpr int kPortStateFollowMs = 1000;
};

// Registers the Serial Port Settings command of the main window.
void RegisterSerialPortWindows(QWidget* mainWindow);

}  // namespace orv

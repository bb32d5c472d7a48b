// ZT_GEN_SetupCOM: the list of every serial port of the installation, the
// way into the port editor. No ports are added or deleted: every port
// number has its record, and the administrator only edits ports.
#pragma once

#include <QWidget>

#include "core/ui/setup_widgets.h"

class QPushButton;
class QTreeWidget;

namespace orv {

constexpr int kSerialPortListHelpTopic = 102310;

class ZT_GEN_SetupCOM : public SetupWindow {
  Q_OBJECT

 public:
  // Builds and loads the window; mainWindow is where the loading message shows.
  explicit ZT_GEN_SetupCOM(QWidget* mainWindow);

  QTreeWidget* list() const { return lvwSetup_; }
  QPushButton* closeButton() const { return cmdClose_; }
  QPushButton* editButton() const { return cmdEdit_; }
  QPushButton* helpButton() const { return cmdHelp_; }
  bool sortAscending() const { return ascending_; }
  // 2 once the list has opened the editor (1, add, is never set here).
  int mMode = 0;

  void Edit();
  void CloseWindow();
  // Fills the rows; true when the table was loaded and the rows built.
  bool LoadSerialPortList();
  // Re-sorts on the first column in the current direction (after a save).
  void SortOnFirstColumn();

 private:
  QWidget* mainWindow_;
  QTreeWidget* lvwSetup_;
  QPushButton* cmdClose_;
  QPushButton* cmdEdit_;
  QPushButton* cmdHelp_;
  bool ascending_ = true;
};

// Registers the Serial Port Settings command of the main window.
void RegisterSerialPortWindows(QWidget* mainWindow);

}  // namespace orv

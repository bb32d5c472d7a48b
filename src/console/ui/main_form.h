// ZT_MainForm: the server's one permanent window. Loading it starts the
// server (see ServerLifecycle); closing it only hides it in the notification
// area; the server ends through ExitApplication.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>

#include "console/device_list.h"
#include "core/ui/form_helpers.h"
#include "console/lifecycle.h"
#include "console/menus.h"
#include "console/operator_send.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTableView;

namespace orv {

class DeviceListModel;
class ZT_SYS_LoadingMessage;
class NumericBox;
class UpDown;
class ZT_GEN_ConfirmAlert;

constexpr int kMainFormHelpTopic = 1;

// The operator's send (OperatorSend) is the window's own: SendAlert,
// GetNextDeviceToConfirm, mProcessDevice and mConfirmAlertLoadingFormID are
// members of the window.
class ZT_MainForm : public QMainWindow, public OperatorSend {
  Q_OBJECT

 public:
  explicit ZT_MainForm(QWidget* parent = nullptr);
  ~ZT_MainForm() override;

  // The load sequence; returns when the window is ready.
  void Load();
  ServerLifecycle& lifecycle() { return lifecycle_; }
  bool StartDevices(bool initDevices) { return lifecycle_.StartDevices(initDevices); }
  bool ExitApplication(bool forced) { return lifecycle_.ExitApplication(forced); }
  void GetUsers() { lifecycle_.GetUsers(); }

  // Reports every change of the title, and of what the wait window says, on
  // standard error (machines without a screen: a stop by a service manager
  // says there what it waits for).
  void setEcho(bool on) { echo_ = on; }
  // Ends the process; the default leaves the event loop.
  void setEndProgram(std::function<void()> end) { lifecycle_.hooks.endProgram = std::move(end); }

  // The menus and buttons for the current configuration and administrator state.
  void SetAdminOptions();
  // Runs the command as its menu item or button does.
  void RunCommand(Command c);
  QAction* commandAction(Command c) const { return actions_[static_cast<size_t>(c)]; }
  QWidget* commandButton(Command c) const;
  // The Reports menu of the menu bar (the activity simulator pops it up).
  QMenu* reportsMenu() const;

  // Whether a PC-card transmitter is sending a voice message (Configure
  // waits for it); unset: none is.
  std::function<bool()> pcCardSendingVoice;

  QTableView* deviceList() const { return lvwUsers_; }
  DeviceListModel* deviceModel() const { return model_; }
  QComboBox* deviceTypeFilter() const { return cmbDeviceType_; }
  QComboBox* searchIn() const { return cmbSearchIn_; }
  QLineEdit* searchBox() const { return txtSearch_; }
  QCheckBox* showHiddenBox() const { return chkShowHiddenDevices_; }
  QLineEdit* statusBox() const { return txtStatus_; }
  NumericBox* priorityBox() const { return txtPriority_; }
  UpDown* priorityUpDown() const { return updPriority_; }
  // The priority box's number, corrected into 1..9 first (the box may still
  // have the focus).
  int Priority();
  // Send: the selected rows with the priority box's number. The Visual
  // Control Panel sets mConfirmAlertLoadingFormID to kSendFromControlPanel
  // first, and controlPanelWindow to reach it.
  using OperatorSend::SendAlert;
  void SendAlert();
  std::function<QWidget*()> controlPanelWindow;
  // The Alert Confirmation window while a confirmation run shows it.
  ZT_GEN_ConfirmAlert* confirmWindow() const;
  QPushButton* lastSelectionButton() const { return cmdLastPage_; }
  // The rows selected in the list, in list order.
  std::vector<DeviceListRow> SelectedRows() const;
  void SortByColumn(int column);
  // Re-applies the column widths (after a row was added).
  void ApplyColumnWidths();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildMenus();
  void BuildDeviceList();
  void PlaceWindow();
  void SetupTray();
  void SetTitle(const QString& title);
  void HideWindow();
  void PrepareDeviceList();
  void PopulateDeviceList();
  void Search();
  void DeleteSelected();
  void ShowLastSelection();
  void RunCoverageTest();
  void ShowStatus(const std::string& text, bool error);
  // The status line's tooltip: a text the line cuts first, whole, then the
  // tip the text came with.
  void ShowStatusTip();
  void InstallKeyHandling();
  bool OpenMenuByKey(int key);
  // An Exit's question to every other open window (closeWindows of the
  // lifecycle).
  WindowsAnswer CloseOpenWindows();
  // The wait of an Exit held by a window, its text naming each window that
  // holds it and why; closed once the windows have answered.
  void ShowExitWait(const std::string& text);
  void CloseExitWait();
  // A wait window's text on the standard error, once for each new text,
  // while the program echoes (a server without a screen).
  void EchoWait(const std::string& text);

  ServerLifecycle lifecycle_;
  std::array<QAction*, kCommandCount> actions_{};
  std::vector<QMenu*> menus_;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QTableView* lvwUsers_ = nullptr;
  DeviceListModel* model_ = nullptr;
  QComboBox* cmbDeviceType_ = nullptr;
  QComboBox* cmbSearchIn_ = nullptr;
  QLineEdit* txtSearch_ = nullptr;
  QCheckBox* chkShowHiddenDevices_ = nullptr;
  QPushButton* cmdRefresh_ = nullptr;
  QPushButton* cmdAdd_ = nullptr;
  QPushButton* cmdEdit_ = nullptr;
  QPushButton* cmdDelete_ = nullptr;
  QPushButton* cmdLastPage_ = nullptr;
  QPushButton* cmdSend_ = nullptr;
  QLineEdit* txtStatus_ = nullptr;
  QString statusTip_;
  QPointer<ZT_GEN_ConfirmAlert> confirmWindow_;
  QPointer<ZT_SYS_LoadingMessage> exitWait_;
  NumericBox* txtPriority_ = nullptr;
  UpDown* updPriority_ = nullptr;
  // Alt was pressed and released alone: the next letter opens its menu.
  bool altAlone_ = false;
  bool altArmed_ = false;
  bool sortAscending_ = true;
  // A send holds the window disabled until its confirmation run ends.
  bool sendHold_ = false;
  bool echo_ = false;
  std::string echoedWait_;  // the wait window's text last echoed
};

}  // namespace orv

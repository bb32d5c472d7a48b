// ZT_GEN_NetworkAlert: the Network Alerts window. It is opened only by the
// network-alert pass (see alerts/network_alerts.h), shows the listed alerts
// with their read marks, and lets the operator mark them read or unread.
// While it is open the main window is disabled. Alert texts come from a
// shared folder and are shown as plain text only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <vector>

#include "alerts/network_alerts.h"

class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QTreeWidget;

namespace orv {

constexpr int kNetworkAlertHelpTopic = 1250;

class ZT_GEN_NetworkAlert : public QDialog {
  Q_OBJECT

 public:
  // Columns of the list.
  enum Column { kDateTime = 0, kMessage = 1, kRead = 2, kMessageID = 3 };

  explicit ZT_GEN_NetworkAlert(QWidget* owner);
  ~ZT_GEN_NetworkAlert() override;

  // A row for each alert not listed yet; the last new row is selected and
  // the list takes the focus.
  void AddRows(const std::vector<NetworkAlertEntry>& alerts);
  // The selected row's message into the text box, and the mark buttons.
  void ShowSelectedAlert();
  void MarkRead();
  void MarkUnread();
  void Help();
  // Sorts by the column, switching the order on every call for the same column.
  void SortByColumn(int column);

  QToolBar* toolbar() const { return tlbMenu_; }
  QTreeWidget* list() const { return lvwMessages_; }
  QPlainTextEdit* textBox() const { return txtAlert_; }
  QPushButton* markReadButton() const { return cmdMarkRead_; }
  QPushButton* markUnreadButton() const { return cmdMarkUnread_; }
  QPushButton* closeButton() const { return cmdClose_; }
  QPushButton* helpButton() const { return cmdHelp_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void Mark(bool read);
  // The window's unload, once, as soon as it closes (its deletion may come later).
  void Unload();
  bool unloaded_ = false;

  QPointer<QWidget> owner_;
  QToolBar* tlbMenu_;
  QTreeWidget* lvwMessages_;
  QPlainTextEdit* txtAlert_;
  QPushButton* cmdMarkUnread_;
  QPushButton* cmdMarkRead_;
  QPushButton* cmdClose_;
  QPushButton* cmdHelp_;
  int sortColumn_ = -1;
  bool sortAscending_ = false;
};

// Sets the window hooks of the network-alert pass for this main window.
void InstallNetworkAlertWindow(QWidget* mainWindow);
// The open window, or nullptr.
ZT_GEN_NetworkAlert* NetworkAlertWindow();

}  // namespace orv

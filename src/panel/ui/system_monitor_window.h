// The System Monitor: the live list of every reported event, its Monitor,
// Sound, Online Printout and Details switches (check boxes mirrored by the
// tool bar), Clear, Print through the monitor report, and the relay reader
// of a standby. One instance at most; the main window stays enabled.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "core/ui/setup_widgets.h"
#include "monitor/event_report.h"

class QAction;
class QCheckBox;
class QPushButton;

namespace orv {

class EventListView;
class QtEventPrinter;
class RelayReader;
class ReportDocument;
class RoleWatch;

class SystemMonitorWindow : public SetupWindow {
  Q_OBJECT

 public:
  explicit SystemMonitorWindow(QWidget* mainWindow);
  ~SystemMonitorWindow() override;

  // The Tools command: brings the open window back, or opens it.
  static void Open(QWidget* mainWindow);
  static SystemMonitorWindow* instance();

  // Public flags the reporting reads and writes.
  bool UpdateList = false;
  bool PrintHeader = true;

  void cmdClose_Click();
  void cmdClear_Click();
  void cmdPrint_Click();
  // The built document of a Print: the printer dialog, then the pages
  // painted beside the window.
  void PrintDocument(std::shared_ptr<ReportDocument> doc);

  EventListView* list() const { return lvwMonitor_; }
  QCheckBox* chkMonitor() const { return chkMonitor_; }
  QCheckBox* chkSound() const { return chkSound_; }
  QCheckBox* chkPrintout() const { return chkPrintout_; }
  QCheckBox* chkDetails() const { return chkDetails_; }
  QtEventPrinter* onlinePrintout() const { return printer_.get(); }
  RelayReader* relayReader() const { return reader_.get(); }
  // The image a tool-bar button shows ("MonitorOn", "SoundOff", ...).
  QString toolImage(const QString& key) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class View;
  QAction* addTool(const QString& key, const QString& caption, const QString& tip, const QString& image,
                   bool check);
  QCheckBox* addSwitch(const char* name, const QString& caption);
  void setToolImage(QAction* action, const QString& image);
  void mirror(QAction* action, bool on, const QString& onImage, const QString& offImage);
  void showDetailsSwitch();
  void endOnlineDocument();
  void placeWindow();

  QPointer<QWidget> mainWindow_;
  // The caption names the role: taken again at each change of it.
  std::unique_ptr<RoleWatch> roleWatch_;
  EventListView* lvwMonitor_ = nullptr;
  QCheckBox* chkMonitor_ = nullptr;
  QCheckBox* chkSound_ = nullptr;
  QCheckBox* chkPrintout_ = nullptr;
  QCheckBox* chkDetails_ = nullptr;
  QAction* tlbMonitor_ = nullptr;
  QAction* tlbSound_ = nullptr;
  QAction* tlbPrintout_ = nullptr;
  QAction* tlbDetails_ = nullptr;
  QAction* tlbDetailsSeparator_ = nullptr;
  std::unique_ptr<View> view_;
  std::unique_ptr<QtEventPrinter> printer_;
  std::unique_ptr<RelayReader> reader_;
};

// Registers the System Monitor for the Tools command.
void RegisterSystemMonitorWindow(QWidget* mainWindow);

}  // namespace orv

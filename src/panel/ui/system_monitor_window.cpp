/*
 * Shows events live in a sortable list, with switches for monitoring, sound, online printout and
 * details, and prints the list as a report. Check boxes kept out of sight hold the switches'
 * state: a tool-bar click sets the box, and the box's toggled signal updates the button and, for
 * the monitor, gMonitorOn. Rows arrive through a View registered with SetSystemMonitorView, and a
 * RelayReader runs from construction until the window closes. Open keeps to one window through
 * Instance, and the destructor takes back what the constructor registered.
 */
#include "panel/ui/system_monitor_window.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "core/ui/command_icons.h"
#include "console/menus.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/ui/background_work.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/work_scope.h"
#include "monitor/printout.h"
#include "monitor/ui/qt_event_printer.h"
#include "panel/relay_reader.h"
#include "panel/system_monitor.h"
#include "panel/ui/event_list.h"
#include "protocols/serial_ports.h"
#include "queue/inbox.h"
#include "reports/report_engine.h"
#include "reports/report_layouts.h"
#include "reports/report_tables.h"
#include "reports/ui/report_document.h"

namespace orv {

namespace {

constexpr int kHelpTopic = 70400;

// The QPointer turns null by itself when the window is deleted on closing, so the next Open builds
// a new one.
QPointer<SystemMonitorWindow>& Instance() {
  static QPointer<SystemMonitorWindow> instance;
  return instance;
}

const std::vector<QString> kCaptions = {"Date & Time", "Source", "Device Type", "Source ID / Device ID",
                                        "Message / Status", "", "Type"};
// One weight for each caption above, in the same order. The zeros hide Device Type, the unnamed
// column and Type; the others add up to 12, so Message / Status gets 5.75 / 12, about 48 percent
// of the shared width.
const std::vector<double> kWeights = {2, 2.5, 0, 1.75, 5.75, 0, 0};


// Without a primary screen the defaults of ScreenTwips stand.
ScreenTwips ScreenSize() {
  ScreenTwips s;
  if (QScreen* screen = QApplication::primaryScreen()) {
    s.width = PixelsToTwips(screen->geometry().width());
    s.height = PixelsToTwips(screen->geometry().height());
  }
  return s;
}

}  // namespace

// What the reporting sees of the window.
class SystemMonitorWindow::View : public SystemMonitorView {
 public:
  // Keeps a bare reference to the window, so the view must be unregistered before the window is
  // gone; the destructor sees to that.
  explicit View(SystemMonitorWindow& w) : w_(w) {}
  bool isVisible() const override { return w_.isVisible(); }
  bool updateList() const override { return w_.UpdateList; }
  bool printHeader() const override { return w_.PrintHeader; }
  void setPrintHeader(bool on) override { w_.PrintHeader = on; }
  // Columns are counted from 1 here and from 0 in the model: n = 1 gives Date & Time.
  std::string columnHeader(int n) const override {
    return w_.lvwMonitor_->eventModel()->caption(n - 1).toStdString();
  }
  bool detailsPressed() const override { return w_.tlbDetails_->isChecked(); }
  bool soundChecked() const override { return w_.chkSound_->isChecked(); }
  bool printoutChecked() const override { return w_.chkPrintout_->isChecked(); }
  void insertRow(const EventRow& row) override { w_.lvwMonitor_->insertEventRow(row); }

 private:
  SystemMonitorWindow& w_;
};

// The switches are connected before they get their starting states, so those calls already run
// through the handlers and set the buttons. The view and the printer are registered next, and the
// reader starts last, when the list it may lead to is in place.
SystemMonitorWindow::SystemMonitorWindow(QWidget* mainWindow)
    : SetupWindow(nullptr, "ZT_GEN_SystemMonitor", kHelpTopic), mainWindow_(mainWindow) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setMinimumSize(TwipsToPixels(kSystemMonitorMinTwips), TwipsToPixels(kSystemMonitorMinTwips));
  if (mainWindow_) setWindowIcon(mainWindow_->windowIcon());

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(toolBar());
  addTool("cmdClose", "&Close ", "Close", "Close", false);
  toolBar()->addSeparator();
  tlbMonitor_ = addTool("chkMonitor", "&On ", "Monitor On / Off", "MonitorOn", true);
  toolBar()->addSeparator();
  tlbSound_ = addTool("chkSound", "&Sound ", "Sound On / Off", "SoundOn", true);
  toolBar()->addSeparator();
  addTool("cmdClear", "C&lear ", "Clear Monitor List", "Clear", false);
  toolBar()->addSeparator();
  addTool("cmdPrint", "&Print ", "Print Activity List ", "Print", false);
  tlbPrintout_ = addTool("chkPrintout", "O&nline ", "Online Printout On / Off", "PrinterOff", true);
  toolBar()->addSeparator();
  tlbDetails_ = addTool("cmdDetails", "&Details", "Detailed Event Infomration On / Off ", "Preview", true);
  tlbDetailsSeparator_ = toolBar()->addSeparator();
  addTool("cmdHelp", "&Help   ", "Help and Instructions ", "Help", false);
  // The details button and its separator stay hidden until showDetailsSwitch brings them up.
  tlbDetails_->setVisible(false);
  tlbDetailsSeparator_->setVisible(false);

  auto* pbxDetails = new QWidget(this);
  pbxDetails->setObjectName("pbxDetails");
  auto* details = new QVBoxLayout(pbxDetails);
  details->setContentsMargins(TwipsToPixels(40), TwipsToPixels(35), TwipsToPixels(40), TwipsToPixels(35));
  lvwMonitor_ = new EventListView(pbxDetails, kCaptions, kWeights);
  lvwMonitor_->setObjectName("lvwMonitor");
  lvwMonitor_->setToolTip("Click on a column header to sort ");
  details->addWidget(lvwMonitor_);
  outer->addWidget(pbxDetails, 1);

  // The switches and command buttons carry the window's access keys; they lie
  // out of sight under the list, the tool bar being the surface shown.
  auto* hidden = OutOfSightHolder(this);
  auto* row = new QHBoxLayout(hidden);
  row->setContentsMargins(0, 0, 0, 0);
  chkMonitor_ = addSwitch("chkMonitor", "Monitor &On / Off");
  chkSound_ = addSwitch("chkSound", "&Sound On / Off");
  chkPrintout_ = addSwitch("chkPrintout", "O&nline Printout On / Off");
  chkDetails_ = addSwitch("chkDetails", "&Details On / Off");
  for (QCheckBox* c : {chkMonitor_, chkSound_, chkPrintout_, chkDetails_}) row->addWidget(c);
  row->addWidget(addCommandButton("cmdClose", "&Close", [this] { cmdClose_Click(); }, true));
  row->addWidget(addCommandButton("cmdPrint", "&Print", [this] { cmdPrint_Click(); }));
  row->addWidget(addCommandButton("cmdClear", "C&lear", [this] { cmdClear_Click(); }));
  row->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  outer->addWidget(hidden);

  // Each switch drives its tool-bar button; a button click goes through the
  // check box.
  connect(chkMonitor_, &QCheckBox::toggled, this, [this](bool on) {
    gMonitorOn = on;
    mirror(tlbMonitor_, on, "MonitorOn", "MonitorOff");
  });
  connect(chkSound_, &QCheckBox::toggled, this, [this](bool on) { mirror(tlbSound_, on, "SoundOn", "SoundOff"); });
  connect(chkPrintout_, &QCheckBox::toggled, this,
          [this](bool on) { mirror(tlbPrintout_, on, "PrinterOn", "PrinterOff"); });
  connect(chkDetails_, &QCheckBox::toggled, this, [this](bool on) { mirror(tlbDetails_, on, "Preview", "Preview"); });
  connect(tlbMonitor_, &QAction::triggered, chkMonitor_, [this](bool on) { chkMonitor_->setChecked(on); });
  connect(tlbSound_, &QAction::triggered, chkSound_, [this](bool on) { chkSound_->setChecked(on); });
  connect(tlbPrintout_, &QAction::triggered, chkPrintout_, [this](bool on) { chkPrintout_->setChecked(on); });
  connect(tlbDetails_, &QAction::triggered, chkDetails_, [this](bool on) { chkDetails_->setChecked(on); });

  // Loading.
  placeWindow();
  setWindowTitle(QString::fromStdString(SystemMonitorCaption()));
  roleWatch_ = std::make_unique<RoleWatch>([this] { setWindowTitle(QString::fromStdString(SystemMonitorCaption())); });
  if (gDatabaseExists) {
    UpdateList = true;
    chkMonitor_->setChecked(true);
    gMonitorOn = true;
  } else {
    // Without a data folder the window never lists anything until it is
    // opened again once one is configured.
    gMonitorOn = false;
    UpdateList = false;
    chkMonitor_->setEnabled(false);
    // The box was never ticked, so no toggled signal comes to change the button, which was created
    // with the MonitorOn picture; it is set directly instead.
    tlbMonitor_->setChecked(false);
    tlbMonitor_->setEnabled(false);
    setToolImage(tlbMonitor_, "MonitorOff");
  }
  PrintHeader = true;
  chkSound_->setChecked(true);
  chkDetails_->setEnabled(false);
  installKeyHandling();

  view_ = std::make_unique<View>(*this);
  // Only a pointer is lent: the window keeps owning the view, and the printer below, through its
  // unique_ptr members.
  SetSystemMonitorView(view_.get());
  printer_ = std::make_unique<QtEventPrinter>();
  SetOnlinePrinter(printer_.get());
  reader_ = std::make_unique<RelayReader>("ID138");
  reader_->start();
}

SystemMonitorWindow::~SystemMonitorWindow() {
  // Unloading: the reader stops, the reporting lets go of the list and of the
  // printer (whose pages printed so far go out).
  reader_->stop();
  gMonitorOn = false;
  // Cleared only while it still points to this window's view, so a registration made by someone
  // else stays. The printer below is treated the same way.
  if (systemMonitorView() == view_.get()) SetSystemMonitorView(nullptr);
  // Must come while printer_ still exists, as the pages printed so far go out through it.
  endOnlineDocument();
  if (onlinePrinter() == printer_.get()) SetOnlinePrinter(nullptr);
  // The focus goes back to the main window unless the control panel is open. A minimised main
  // window is restored first, and one that is hidden or disabled is not activated.
  if (!gControlPanelOpen && mainWindow_) {
    if (mainWindow_->isMinimized()) mainWindow_->showNormal();
    if (mainWindow_->isVisible() && mainWindow_->isEnabled()) {
      mainWindow_->activateWindow();
      mainWindow_->setFocus();
    }
  }
}

SystemMonitorWindow* SystemMonitorWindow::instance() { return Instance(); }

// A window that is already open is brought to the front, in the stored state, and keeps its rows;
// the steps further down run only for a new one.
void SystemMonitorWindow::Open(QWidget* mainWindow) {
  if (SystemMonitorWindow* w = Instance()) {
    if (gSystemSettings.SystemMonitorState == kWindowMaximised) w->showMaximized();
    else w->showNormal();
    w->raise();
    w->activateWindow();
    return;
  }
  auto* w = new SystemMonitorWindow(mainWindow);
  // Recorded before the window is shown, so an Open that comes in from then on finds this window
  // and does not create a second.
  Instance() = w;
  if (gSystemSettings.SystemMonitorState == kWindowMaximised) w->showMaximized();
  else w->show();
  FitToScreen(w);
  // The widths set in placeWindow were for the size before showing; maximising or fitting to the
  // screen can change it, so they are worked out again.
  w->lvwMonitor_->applyColumnWidths();
  // The ports that are not open, and the inbox files that are not queue
  // files, were told before the list was there (those found at the start
  // among them): each is listed now.
  ShowPortsNotOpen();
  queuefiles::ShowStrayInboxFiles();
}

// Restores the stored place, raising a width or height below kSystemMonitorMinTwips to that
// minimum.
void SystemMonitorWindow::placeWindow() {
  const WindowPlacement p = SystemMonitorPlacement(gSystemSettings, ScreenSize());
  move(TwipsToPixels(p.x), TwipsToPixels(p.y));
  resize(TwipsToPixels(std::max(p.width, kSystemMonitorMinTwips)), TwipsToPixels(std::max(p.height, kSystemMonitorMinTwips)));
  // Makes the layout take effect at once, so the list has its new width when the column widths are
  // derived from it.
  if (layout()) layout()->activate();
  lvwMonitor_->applyColumnWidths();
}

// A caption such as "C&lear " is shown as "Clear ". The key becomes the object name, by which the
// action can be found again.
QAction* SystemMonitorWindow::addTool(const QString& key, const QString& caption, const QString& tip,
                                      const QString& image, bool check) {
  auto* a = new QAction(caption, toolBar());
  a->setObjectName(key);
  a->setToolTip(tip);
  // The button shows its caption without the access-key mark: the access
  // keys belong to the check boxes and buttons.
  QString shown = caption;
  shown.remove('&');
  a->setIconText(shown);
  a->setCheckable(check);
  setToolImage(a, image);
  // Only plain buttons are handled here; the checkable ones are connected in the constructor, once
  // their check boxes exist. A key not named below opens the help.
  if (!check) {
    connect(a, &QAction::triggered, this, [this, key] {
      if (key == "cmdClose") cmdClose_Click();
      else if (key == "cmdClear") cmdClear_Click();
      else if (key == "cmdPrint") cmdPrint_Click();
      else Help();
    });
  }
  toolBar()->addAction(a);
  return a;
}

QCheckBox* SystemMonitorWindow::addSwitch(const char* name, const QString& caption) {
  auto* c = new QCheckBox(caption, this);
  c->setObjectName(name);
  return c;
}

// The picture's name is kept as a property beside the icon, because toolImage could not get it
// back from the QIcon.
void SystemMonitorWindow::setToolImage(QAction* action, const QString& image) {
  action->setProperty("image", image);
  action->setIcon(CommandIcon(image));
}

QString SystemMonitorWindow::toolImage(const QString& key) const {
  QAction* a = toolAction(key);
  return a ? a->property("image").toString() : QString();
}

// Setting the button from code sends toggled but not triggered, and only triggered is connected
// back to the check box, so the two do not call each other in a circle.
void SystemMonitorWindow::mirror(QAction* action, bool on, const QString& onImage, const QString& offImage) {
  action->setChecked(on);
  setToolImage(action, on ? onImage : offImage);
}

// Works one way: nothing in this window hides the switch again, so it stays until the window is
// closed.
void SystemMonitorWindow::showDetailsSwitch() {
  tlbDetails_->setVisible(true);
  tlbDetailsSeparator_->setVisible(true);
  chkDetails_->setEnabled(true);
}

// Shift+D reveals the details switch. The modifiers must be exactly Shift, so Ctrl+Shift+D does
// nothing here, and the key press still goes on to the base class.
bool SystemMonitorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_D && key->modifiers() == Qt::ShiftModifier) showDetailsSwitch();
  }
  return SetupWindow::eventFilter(watched, event);
}

// A std::exception from the printer is logged and not passed on. This matters most in the
// destructor, where an exception that escaped would end the program.
void SystemMonitorWindow::endOnlineDocument() {
  if (!printer_) return;
  try {
    printer_->endDoc();
  } catch (const std::exception& ex) {
    LogError("Err #:482 - " + std::string(ex.what()), "ID67");
  }
}

// The pages of the online printout go out first; close then leads to closeEvent and, by the
// delete-on-close attribute, to the destructor.
void SystemMonitorWindow::cmdClose_Click() {
  endOnlineDocument();
  close();
}

void SystemMonitorWindow::cmdClear_Click() { lvwMonitor_->clearRows(); }

// Prints from a copy of the rows in three stages: the copy is made here, the table and the
// document are built beside the window, and PrintDocument then asks for the printer. An empty list
// prints nothing.
void SystemMonitorWindow::cmdPrint_Click() {
  if (lvwMonitor_->count() == 0) return;
  ShowHourglass();
  try {
    // New rows wait only while the list is copied; those that come while the
    // printer dialog is open are listed (they are not in this print).
    UpdateList = false;
    std::vector<EventRow> rows;
    try {
      rows = lvwMonitor_->eventModel()->rows().rows();
    } catch (...) {
      UpdateList = true;
      throw;
    }
    UpdateList = true;
    // The online printout is finished first, so its pages do not stay open behind the report.
    endOnlineDocument();
    ReportOptions options;
    options.caption = windowTitle();
    options.title = QString::fromLatin1(GetReportLayout(ReportLayoutId::Monitor).designedTitle);
    ReportQuery query;
    query.tablePath = ReportTablePath(kMonitorTableName);
    query.sort = "DateTime DESC";
    // Beside the window, from the copy of the rows: the report's table, its
    // command and its document, on a connection of their own. The table
    // goes once the document holds its rows (or the work has failed or been
    // cancelled); then the printer dialog here, and the pages beside the
    // window again.
    BackgroundWork work;
    work.caption = windowTitle();
    work.first = "Writing the report's table ...";
    QPointer<SystemMonitorWindow> window(this);
    // The work owns its rows, options and query, so changes to the list cannot reach it. It holds
    // the window only as a QPointer and does not touch it; the function it returns does, after
    // checking that the window has not been closed meanwhile.
    work.work = [window, options, query, rows = std::move(rows)](WorkProgress& progress) -> std::function<void()> {
      std::shared_ptr<ReportDocument> doc;
      // In the report tables' turn, as every touch of a report table.
      const ReportTableTurn turn = TakeReportTableTurn(progress);
      try {
        WriteMonitorTable(query.tablePath, MonitorPrintRows(rows));
        doc = BuildReportDocument(ReportLayoutId::Monitor, options, query, progress);
      } catch (...) {
        ::unlink(query.tablePath.c_str());
        throw;
      }
      ::unlink(query.tablePath.c_str());
      return [window, doc] {
        if (window) window->PrintDocument(doc);
      };
    };
    // A failure in the work does not reach the catch blocks below, which cover only the
    // preparation. The kept exception is rethrown inside LoggedStep under the same ID67 tag.
    work.failed = [](std::exception_ptr error) { LoggedStep("ID67", [&] { std::rethrow_exception(error); }); };
    work.help = [] { ShowHelpTopic(kHelpTopic); };
    RunBesideWindow(this, std::move(work));
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID67");
  } catch (const std::exception& ex) {
    LogError("Err #:5 - " + std::string(ex.what()), "ID67");
  }
  ResetMousePointer();
  UpdateList = true;
}

// Leaving the printer dialog without a choice ends here with nothing printed. The document and the
// printer are shared pointers handed on to PrintBesideWindow, so they do not depend on this call's
// locals.
void SystemMonitorWindow::PrintDocument(std::shared_ptr<ReportDocument> doc) {
  try {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (!ChoosePrinter(*doc, *printer, this)) return;
    PrintBeside how;
    how.caption = windowTitle();
    how.failed = [](std::exception_ptr error) { LoggedStep("ID67", [&] { std::rethrow_exception(error); }); };
    how.help = [] { ShowHelpTopic(kHelpTopic); };
    PrintBesideWindow(this, std::move(doc), std::move(printer), std::move(how));
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID67");
  } catch (const std::exception& ex) {
    LogError("Err #:5 - " + std::string(ex.what()), "ID67");
  }
}

void SystemMonitorWindow::closeEvent(QCloseEvent* event) {
  // Query-unload: the switch goes off and the place is kept.
  gMonitorOn = false;
  int state = kWindowNormal;
  QPoint topLeft = pos();
  QSize size = this->size();
  if (isMinimized()) {
    // Minimised, the window keeps the place it had before (stored as normal).
    state = kWindowMinimised;
    const QRect normal = normalGeometry();
    // normalGeometry leaves out the frame while pos includes it, so the frame's offset is taken
    // off. With geometry at 108, 131 and pos at 100, 100 the offset is 8, 31, and a normal
    // geometry at 208, 231 is stored as 200, 200.
    topLeft = normal.topLeft() - (geometry().topLeft() - pos());
    size = normal.size();
  } else if (isMaximized()) {
    state = kWindowMaximised;
  }
  StoreSystemMonitorPlacement(state, WindowPlacement{false, PixelsToTwips(topLeft.x()), PixelsToTwips(topLeft.y()),
                                                     PixelsToTwips(size.width()), PixelsToTwips(size.height())});
  // A settings file known to be damaged is not written over; the new place is then kept in memory
  // only.
  if (!SettingsFileDamaged()) SaveSystemSettings();
  // The reader stops as soon as the window closes, since deletion comes later. The destructor
  // stops it again, for a window deleted without being closed, so stop must bear being called
  // twice.
  reader_->stop();
  SetupWindow::closeEvent(event);
}

// The QPointer gives null once the main window is gone, and the monitor window checks its
// mainWindow_ before each use.
void RegisterSystemMonitorWindow(QWidget* mainWindow) {
  QPointer<QWidget> form(mainWindow);
  RegisterCommand(Command::SystemMonitor, [form] { SystemMonitorWindow::Open(form); });
}

}  // namespace orv

#include "moc_system_monitor_window.cpp"

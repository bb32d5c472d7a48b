// The System Monitor: opened from Tools (once), its switches by
// access key and by tool bar, Shift+D, the lock when no data folder is
// configured, Clear, its place kept at closing, Print to PDF with rows
// arriving while the printer dialog is open, the online printout, and a
// standby's relayed events.
#include <set>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QPrinter>
#include <QTest>
#include <QWindow>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "console/lifecycle.h"
#include "console/menus.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/ui/background_work.h"
#include "core/ui/form_helpers.h"
#include "core/ui/qt_runtime.h"
#include "core/ui/help.h"
#include "core/vb.h"
#include "monitor/activity.h"
#include "monitor/event_report.h"
#include "monitor/printout.h"
#include "monitor/ui/qt_event_printer.h"
#include "panel/relay_reader.h"
#include "panel/ui/event_list.h"
#include "panel/ui/panel_commands.h"
#include "panel/ui/system_monitor_window.h"
#include "protocols/serial_ports.h"
#include "queue/inbox.h"
#include "queue/queue_files.h"
#include "queue/standby_markers.h"
#include "records/code_tables.h"
#include "records/tables.h"
#include "reports/report_connection.h"
#include "reports/report_tables.h"
#include "reports/ui/report_document.h"
#include "support/port_rig.h"
#include "support/busy_machine.h"
#include "support/key_probe.h"
#include "support/loop_probe.h"
#include "support/page_passes.h"
#include "support/pdf_text.h"
#include "support/test_support.h"
#include "support/window_manager.h"

namespace orv::test {
namespace {

using std::chrono::milliseconds;

// Takes in what the window system still has to say (on an X server the
// answers to a resize come later), then the posted events.
void Flush() {
  QGuiApplication::sync();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

EventRecord Page(int device, const std::string& text) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventPage;
  e.Source = "PN000";
  e.DeviceNo = device;
  e.MessageLength = kEventMessageWidth;
  e.Message = text;
  return e;
}

class SystemMonitorWindowTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    data = dataDir.path() + "/data";
    files::MakeDirs(data);
    gDatabasePath = data;
    gDatabaseExists = true;
    gIsMasterServer = true;
    cnReports().Open();
    main = new QWidget;
    main->setWindowTitle("main");
    main->show();
    RegisterPanelWindows(main);
    chooser = PrinterChooser();
  }
  void TearDown() override {
    PrinterChooser() = chooser;
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    Flush();
    delete main;
    Flush();
    cnReports().Close();
    ClearRegisteredCommands();
    RuntimeTest::TearDown();
  }
  SystemMonitorWindow* Open() {
    EXPECT_TRUE(RunRegisteredCommand(Command::SystemMonitor));
    SystemMonitorWindow* w = SystemMonitorWindow::instance();
    EXPECT_NE(w, nullptr);
    if (w) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
      w->activateWindow();
    }
    return w;
  }
  void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::AltModifier) {
    QTest::keyClick(w->windowHandle(), key, mods);
  }
  void ClickTool(SystemMonitorWindow* w, const char* key) {
    auto* b = qobject_cast<QToolButton*>(w->toolBar()->widgetForAction(w->toolAction(key)));
    ASSERT_NE(b, nullptr) << key;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  std::vector<std::string> Messages(SystemMonitorWindow* w) {
    std::vector<std::string> out;
    const EventRowList& rows = w->list()->eventModel()->rows();
    for (size_t i = 0; i < rows.size(); ++i) out.emplace_back(rows.text(i, 4));
    return out;
  }
  // The report is built, then its pages painted, beside the window: both
  // have ended, and their progress dialogs are gone.
  static bool PrintEnded(QWidget* w) {
    return QTest::qWaitFor(
        [w] {
          runtime().pumpEvents();
          auto* dialog = w->findChild<QWidget*>("BackgroundWork");
          return BackgroundWorkRunning() == 0 && !(dialog && dialog->isVisible());
        },
        300000);
  }
  std::string LogText() const { return ReadText(ProgramFile(gAppName + ".log")); }

  TempDir dataDir;
  std::string data;
  QWidget* main = nullptr;
  std::function<bool(QPrinter&, QWidget*)> chooser;
};

TEST_F(SystemMonitorWindowTest, OpensOnceFromToolsAndTheMainWindowStaysEnabled) {
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "System Monitor - Orvanta - Master Mode");
  EXPECT_FALSE(WindowHeld(main));
  EXPECT_TRUE(gMonitorOn);
  EXPECT_TRUE(w->UpdateList);
  EXPECT_TRUE(w->PrintHeader);
  EXPECT_NE(systemMonitorView(), nullptr);
  EXPECT_NE(onlinePrinter(), nullptr);
  EXPECT_EQ(w->relayReader()->lastActivityNo(), 0);
  EXPECT_TRUE(w->chkSound()->isChecked());
  EXPECT_FALSE(w->chkPrintout()->isChecked());
  EXPECT_EQ(w->toolImage("chkPrintout"), "PrinterOff");
  EXPECT_EQ(w->list()->toolTip(), "Click on a column header to sort ");
  w->showMinimized();
  EXPECT_EQ(Open(), w) << "the open window comes back";
  EXPECT_FALSE(w->isMinimized());
  int windows = 0;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (qobject_cast<SystemMonitorWindow*>(t)) ++windows;
  EXPECT_EQ(windows, 1);

  ReportEventToMonitors(Page(42, "Code blue"));
  EXPECT_EQ(Messages(w), (std::vector<std::string>{"Code blue"}));
  EXPECT_EQ(sim.beeps, 1) << "Sound is on at load";

  Key(w, Qt::Key_Escape, Qt::NoModifier);
  Flush();
  EXPECT_EQ(SystemMonitorWindow::instance(), nullptr);
  EXPECT_FALSE(gMonitorOn);
  EXPECT_EQ(systemMonitorView(), nullptr);
  EXPECT_EQ(onlinePrinter(), nullptr);
}

TEST_F(SystemMonitorWindowTest, EveryAccessKeyAndTheToolBarMirrorTheSwitches) {
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  // Monitor.
  Key(w, Qt::Key_O);
  EXPECT_FALSE(gMonitorOn);
  EXPECT_FALSE(w->toolAction("chkMonitor")->isChecked());
  EXPECT_EQ(w->toolImage("chkMonitor"), "MonitorOff");
  EXPECT_TRUE(w->UpdateList) << "the switch leaves UpdateList alone";
  ReportEventToMonitors(Page(1, "not listed"));
  EXPECT_TRUE(Messages(w).empty());
  ClickTool(w, "chkMonitor");
  EXPECT_TRUE(gMonitorOn);
  EXPECT_TRUE(w->chkMonitor()->isChecked());
  EXPECT_EQ(w->toolImage("chkMonitor"), "MonitorOn");
  // Sound.
  Key(w, Qt::Key_S);
  EXPECT_FALSE(w->chkSound()->isChecked());
  EXPECT_EQ(w->toolImage("chkSound"), "SoundOff");
  ClickTool(w, "chkSound");
  EXPECT_TRUE(w->chkSound()->isChecked());
  EXPECT_EQ(w->toolImage("chkSound"), "SoundOn");
  Key(w, Qt::Key_S);
  // Online printout.
  Key(w, Qt::Key_N);
  EXPECT_TRUE(w->chkPrintout()->isChecked());
  EXPECT_EQ(w->toolImage("chkPrintout"), "PrinterOn");
  ClickTool(w, "chkPrintout");
  EXPECT_FALSE(w->chkPrintout()->isChecked());
  // Details: locked until Shift+D.
  EXPECT_FALSE(w->toolAction("cmdDetails")->isVisible());
  Key(w, Qt::Key_D);
  EXPECT_FALSE(w->chkDetails()->isChecked());
  Key(w, Qt::Key_D, Qt::ShiftModifier);
  EXPECT_TRUE(w->toolAction("cmdDetails")->isVisible());
  EXPECT_TRUE(w->chkDetails()->isEnabled());
  Key(w, Qt::Key_D);
  EXPECT_TRUE(w->chkDetails()->isChecked());
  EXPECT_TRUE(w->toolAction("cmdDetails")->isChecked());
  EventRecord call = NewEventRecord();
  call.ReportedBy = kReportedByServer;
  call.EventKind = kEventStatus;
  call.Source = "56";
  call.SourceID = 2;
  call.Message = "line in";
  ReportEventToMonitors(call);
  ASSERT_EQ(Messages(w).size(), 1u);
  EXPECT_EQ(Messages(w)[0], "line in [Detailed Event Information: line in]");
  // Print with rows goes to the printer (cancelled here); Clear empties.
  int asked = 0;
  PrinterChooser() = [&](QPrinter&, QWidget*) {
    ++asked;
    return false;
  };
  Key(w, Qt::Key_P);
  ASSERT_TRUE(PrintEnded(w));
  EXPECT_EQ(asked, 1);
  Key(w, Qt::Key_L);
  EXPECT_TRUE(Messages(w).empty());
  Key(w, Qt::Key_P);
  EXPECT_EQ(asked, 1) << "an empty list prints nothing";
  // Help by key and by F1: the window's own topic.
  std::vector<QUrl> help;
  SetHelpOpener([&](const QUrl& url) {
    help.push_back(url);
    return true;
  });
  Key(w, Qt::Key_H);
  Key(w, Qt::Key_F1, Qt::NoModifier);
  SetHelpOpener(nullptr);
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].path(), "/doc/70400.html");
  EXPECT_EQ(help[1].path(), "/doc/70400.html");
  // Close.
  Key(w, Qt::Key_C);
  Flush();
  EXPECT_EQ(SystemMonitorWindow::instance(), nullptr);
}

// A port that did not open at the start was told before the window was
// there: the window lists it as it opens, with its cause, its source naming
// the output port and its protocol; so is an open encoder's port whose
// alarm module does not answer; a port that opened is not listed. The
// row is listed here only: nothing is relayed to a standby again.
TEST_F(SystemMonitorWindowTest, ListsThePortsThatDidNotOpenAtTheStart) {
  // The port tables and the installation go back to their defaults however the test ends.
  struct PortsBack {
    int max = gMaxSerialPorts;
    ~PortsBack() {
      CloseSerialPorts();
      gCommPorts.clear();
      gPortStates.clear();
      gSerialPorts.clear();
      gMaxSerialPorts = max;
      ResetInstallationDefaults();
    }
  } back;
  // An output port and an Input/Output port alike are named by number and protocol.
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  gSerialPorts = {SerialPortRecord(1, kProtocolComp1, "2"), SerialPortRecord(2, kProtocolComp1, "2"),
                  SerialPortRecord(3, kProtocolWidearea, "3"), SerialPortRecord(4, kProtocolLocalTx, "2")};
  const std::string gone = programDir.path() + "/gone";
  PtyPair present, encoder;
  ASSERT_TRUE(present.ok() && encoder.ok());
  ASSERT_TRUE(
      WriteSerialDeviceMap(programDir.path(), {{1, gone}, {2, present.path()}, {3, gone}, {4, encoder.path()}}));
  EXPECT_FALSE(OpenTablePort(0));
  EXPECT_TRUE(OpenTablePort(1));
  EXPECT_FALSE(OpenTablePort(2));
  EXPECT_TRUE(OpenTablePort(3));
  gPortStates[3].Probing.reset();  // the encoder taken as answering, its module as silent
  const std::string silent = encoder.path() + ": no Alarm Point module found or the module is not responding";
  gPortStates[3].Module.answer = EquipmentAnswer::kSilent;
  gPortStates[3].Module.why = silent;
  const auto relayed = [] { return files::IsDirectory(ActivityFolder()) ? files::ListFiles(ActivityFolder()).size() : 0; };
  const size_t relayedBefore = relayed();
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  const EventRowList& rows = w->list()->eventModel()->rows();
  ASSERT_EQ(rows.size(), 3u);
  std::set<std::string> sources;
  for (size_t r = 0; r < rows.size(); ++r) {
    sources.insert(std::string(rows.text(r, 1)));
    if (rows.text(r, 1) == "Serial Port 4, Local TX")
      EXPECT_EQ(rows.text(r, 4), "Alarm points not watched: " + silent);
    else
      EXPECT_EQ(rows.text(r, 4).rfind("Not open: " + gone + ": No such file or directory", 0), 0u) << rows.text(r, 4);
  }
  EXPECT_EQ(sources,
            (std::set<std::string>{"Serial Port 1, COMP1", "Serial Port 3, Widearea", "Serial Port 4, Local TX"}));
  EXPECT_EQ(relayed(), relayedBefore);
}

// A file in the inbox that is not named as a queue file was told before the
// window was there (at the start's listing of the inbox): the window lists it
// as it opens, once, as the server's own row; nothing is logged again.
TEST_F(SystemMonitorWindowTest, ListsTheInboxFilesNotNamedAsQueueFiles) {
  const std::string inbox = queuefiles::InboxFolder();
  files::MakeDirs(inbox);
  WriteText(inbox + "/garbage.txt", "Hello^_-_^\r\n");
  EXPECT_TRUE(queuefiles::ListInbox(inbox, "ID91").empty());
  const std::string log = LogText();
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  const EventRowList& rows = w->list()->eventModel()->rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.text(0, 1), "System");
  EXPECT_EQ(rows.text(0, 4), "Inbox file garbage.txt in " + inbox +
                                 " is not named as a queue file (*.NP*, *.VO* or *.WA*): it is never read or sent "
                                 "and is left where it is.");
  EXPECT_EQ(LogText(), log);
}

TEST_F(SystemMonitorWindowTest, ClosingRestoresTheMainWindowUnlessThePanelIsOpen) {
  for (bool panelOpen : {true, false}) {
    SCOPED_TRACE(panelOpen);
    gControlPanelOpen = panelOpen;
    SystemMonitorWindow* w = Open();
    ASSERT_NE(w, nullptr);
    main->showMinimized();
    Flush();
    ASSERT_TRUE(main->isMinimized());
    w->cmdClose_Click();
    Flush();
    // (A window manager restores it a moment later.)
    if (panelOpen) EXPECT_TRUE(main->isMinimized());
    else EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isMinimized() && main->windowHandle()->isExposed(); }));
    main->showNormal();
  }
  gControlPanelOpen = false;
}

TEST_F(SystemMonitorWindowTest, WithoutADataFolderTheMonitorIsLockedOff) {
  gDatabaseExists = false;
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(gMonitorOn);
  EXPECT_FALSE(w->UpdateList);
  EXPECT_FALSE(w->chkMonitor()->isEnabled());
  EXPECT_FALSE(w->chkMonitor()->isChecked());
  EXPECT_FALSE(w->toolAction("chkMonitor")->isEnabled());
  EXPECT_EQ(w->toolImage("chkMonitor"), "MonitorOff");
  Key(w, Qt::Key_O);
  EXPECT_FALSE(gMonitorOn);
  ReportEventToMonitors(Page(3, "never shown"));
  EXPECT_TRUE(Messages(w).empty());
}

TEST_F(SystemMonitorWindowTest, ThePlaceIsKeptMinimisedAsNormal) {
  gSystemSettings.SystemMonitorState = 0;
  gSystemSettings.SystemMonitorLastX = 1500;
  gSystemSettings.SystemMonitorLastY = 900;
  // Wide enough for the whole tool bar.
  gSystemSettings.SystemMonitorWidth = 9300;
  gSystemSettings.SystemMonitorHeight = 7500;
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(WaitFramedAtSize(w, QSize(620, 500)));
  const int toolBar = w->toolBar()->sizeHint().width();
  ASSERT_GT(toolBar, 400);
  ASSERT_LT(toolBar, 660);
  // A size narrower than the tool bar is widened to it.
  w->resize(100, 100);
  EXPECT_EQ(w->size(), QSize(400, 400)) << "6000 twips each way at least";
  EXPECT_TRUE(WaitFramedAtSize(w, QSize(toolBar, 400))) << w->width() << "x" << w->height();
  // The last size asked for wins: the manager's answer to the first of two
  // sizes asked one after the other comes once the second is asked (and, the
  // manager lagging, reaches the window before the answer to the second), and
  // the window keeps the second, wider than its tool bar, as it is.
  w->resize(100, 100);
  w->resize(660, 450);
  EXPECT_TRUE(WaitFramedAtSize(w, QSize(660, 450))) << w->width() << "x" << w->height();
  w->showMinimized();
  Flush();
  w->close();
  Flush();
  EXPECT_EQ(gSystemSettings.SystemMonitorState, 0);
  EXPECT_EQ(gSystemSettings.SystemMonitorWidth, 9900);
  EXPECT_EQ(gSystemSettings.SystemMonitorHeight, 6750);
  EXPECT_EQ(gSystemSettings.SystemMonitorLastX, 1500);
  EXPECT_EQ(gSystemSettings.SystemMonitorLastY, 900);
  // The next window opens there.
  w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->size(), QSize(660, 450));
  w->showMaximized();
  Flush();
  w->close();
  Flush();
  EXPECT_EQ(gSystemSettings.SystemMonitorState, 2);
}

TEST_F(SystemMonitorWindowTest, PrintListsTheRowsNewestFirstAndRowsArrivingMeanwhileAreListed) {
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  const std::string onlinePdf = programDir.path() + "/online.pdf";
  w->onlinePrintout()->setOutputPdf(onlinePdf);
  w->chkPrintout()->setChecked(true);
  const std::string pdf = programDir.path() + "/print.pdf";
  // Three pages a second apart.
  for (int i = 1; i <= 3; ++i) {
    ReportEventToMonitors(Page(10 + i, "Message number " + std::to_string(i)));
    sim.advance(milliseconds(1000));
  }
  bool tableDuringDialog = false;
  std::string online;
  PrinterChooser() = [&](QPrinter& printer, QWidget*) {
    tableDuringDialog = std::filesystem::exists(ProgramFile(kMonitorTableName));
    // Print has ended the online document: the rows printed so far went out.
    online = PdfText(onlinePdf);
    // A page sent while the operator picks the printer.
    ReportEventToMonitors(Page(99, "Arrived during the dialog"));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  w->cmdPrint_Click();
  ASSERT_TRUE(PrintEnded(w));
  // The document held the rows before the dialog: the table was gone.
  EXPECT_FALSE(tableDuringDialog);
  EXPECT_FALSE(std::filesystem::exists(ProgramFile(kMonitorTableName))) << "Monitor.txt is deleted";
  EXPECT_TRUE(w->UpdateList);
  EXPECT_EQ(Messages(w).front(), "Arrived during the dialog");
  const std::string text = PdfText(pdf);
  const size_t m1 = text.find("Message number 1"), m2 = text.find("Message number 2"),
               m3 = text.find("Message number 3");
  ASSERT_NE(m1, std::string::npos) << text;
  ASSERT_NE(m3, std::string::npos) << text;
  EXPECT_LT(m3, m2);
  EXPECT_LT(m2, m1) << "DateTime DESC";
  EXPECT_NE(text.find("0013"), std::string::npos);
  EXPECT_EQ(text.find("Arrived during the dialog"), std::string::npos);
  EXPECT_NE(text.find("System Monitor Report"), std::string::npos) << text;
  EXPECT_NE(online.find("Date & Time"), std::string::npos) << online;
  EXPECT_NE(online.find("Message number 3"), std::string::npos) << online;
  EXPECT_EQ(online.find("Arrived during the dialog"), std::string::npos) << online;
  EXPECT_EQ(w->onlinePrintout()->documentsEnded(), 1);
  // Close ends the document with the row printed since.
  w->cmdClose_Click();
  Flush();
  EXPECT_NE(PdfText(onlinePdf).find("Arrived during the dialog"), std::string::npos);
}

// Print prints each row as the list shows it, commas and all: a port that
// did not open (its source naming the port and its protocol) keeps its ID and
// its cause in their columns, and a page's text keeps its commas and quotes.
TEST_F(SystemMonitorWindowTest, PrintKeepsEachRowWholeCommasAndAll) {
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EventRow port;
  port.texts = {"03/10/24 08:00:00", "Serial Port 5, COMP1", "Standard Device", "005", "Not open: cable gone", "",
                "Standard Device"};
  w->list()->insertEventRow(port);
  sim.advance(milliseconds(1000));
  ReportEventToMonitors(Page(12, "Bed 4, room 12, \"now\", please"));
  const std::string pdf = programDir.path() + "/rows.pdf";
  PrinterChooser() = [&](QPrinter& printer, QWidget*) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  w->cmdPrint_Click();
  ASSERT_TRUE(PrintEnded(w));
  const std::string text = PdfText(pdf);
  const auto lineWith = [&](const std::string& part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return std::string();
    const size_t begin = text.rfind('\n', at);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, text.find('\n', at) - (begin + 1));
  };
  const std::string portLine = lineWith("Serial Port 5, COMP1");
  EXPECT_NE(portLine.find("0005"), std::string::npos) << text;
  EXPECT_NE(portLine.find("Not open: cable gone"), std::string::npos) << text;
  EXPECT_NE(lineWith("Bed 4, room 12, \"now\", please").find("0012"), std::string::npos) << text;
}

TEST_F(SystemMonitorWindowTest, APrintThatFailsIsLoggedAndTheListGoesOn) {
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EventRow bad;
  bad.texts = {"no date", "Operator", "", "0001", "broken", "", ""};
  w->list()->insertEventRow(bad);
  int asked = 0;
  PrinterChooser() = [&](QPrinter&, QWidget*) { return ++asked > 0; };
  w->cmdPrint_Click();
  ASSERT_TRUE(PrintEnded(w));
  EXPECT_EQ(asked, 0);
  EXPECT_NE(LogText().find("ID67"), std::string::npos) << LogText();
  EXPECT_TRUE(w->UpdateList);
  EXPECT_TRUE(sim.messages.empty()) << "no message is shown";
  EXPECT_FALSE(std::filesystem::exists(ProgramFile(kMonitorTableName)));
  ReportEventToMonitors(Page(5, "after the failure"));
  EXPECT_EQ(Messages(w).front(), "after the failure");
}

// Print over a full list (about a thousand pages): Print's start returns
// without running the message loop, the pages are painted beside the
// window, while the pages' pass runs every 2 s and the window's thread
// answers keys, doing no more than a moment's work of its own while a key
// waits; every row is printed.
TEST_F(SystemMonitorWindowTest, ALongPrintIsPaintedWhilePagesGoAndKeysAreAnswered) {
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  constexpr int kRows = 50000;
  for (int i = 0; i < kRows; ++i) {
    EventRow row;
    row.texts = {"03/10/24 " + vb::ZeroPad(i / 3600 % 24, 2) + ":" + vb::ZeroPad(i / 60 % 60, 2) + ":" +
                     vb::ZeroPad(i % 60, 2),
                 "Operator", "", vb::ZeroPad(1 + i % 9999, 4), "row number " + std::to_string(i), "", ""};
    w->list()->insertEventRow(row);
  }
  const std::string pdf = dataDir.path() + "/long.pdf";
  PrinterChooser() = [&](QPrinter& printer, QWidget*) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  QtRuntime rt;
  setRuntime(&rt);
  double gapMs = 0, keyMs = 0, keyCpuMs = 0;
  {
    PagePasses pages(rt);
    KeyProbe keys(main);
    EXPECT_FALSE(RanTheLoopInside([&] { w->cmdPrint_Click(); })) << "the message loop ran inside Print's start";
    EXPECT_TRUE(PrintEnded(w));
    keys.Stop();
    gapMs = pages.longestMs();
    keyMs = keys.longestMs();
    keyCpuMs = keys.longestCpuMs();
  }
  QCoreApplication::processEvents();
  setRuntime(&sim);
  std::printf("longest gap between passes %.0f ms, longest key wait %.0f ms (%.0f ms of the window's processor time)\n",
              gapMs, keyMs, keyCpuMs);
  // The window's own work while a key waited (its processor time, which a
  // loaded machine does not lengthen): the print done there takes some
  // 3.6 s of it in the release build. The waits themselves within a loaded
  // machine's slack.
  EXPECT_LE(keyCpuMs, kWindowWorkMs);
  const double slackMs = std::chrono::duration<double, std::milli>(kBusyMachineSlack).count();
  EXPECT_LE(keyMs, 1000 + slackMs);
  EXPECT_LE(gapMs, 2000 + slackMs);
  const std::string text = PdfText(pdf);
  const int pages = static_cast<int>(std::count(text.begin(), text.end(), '\f'));
  EXPECT_GT(pages, 900);
  EXPECT_NE(text.find("row number 0\n"), std::string::npos);
  EXPECT_NE(text.find("row number " + std::to_string(kRows - 1)), std::string::npos);
}

// The caption names the role as it is now: Slave Mode on a standby until it
// takes over, then Master Mode; Master Mode on a master until it steps
// down, then Slave Mode. The window stays open throughout.
TEST_F(SystemMonitorWindowTest, TheCaptionFollowsEachChangeOfRole) {
  const std::string master = "System Monitor - " + gProductName + " - Master Mode";
  const std::string slave = "System Monitor - " + gProductName + " - Slave Mode";
  TempDir own;
  files::MakeDirs(data + "/MsgQueue");
  files::MakeDirs(own.path() + "/MsgQueue");
  gSecondaryPath = own.path();
  gIsMasterServer = false;
  gMasterConfigured = false;
  gHasHotStandbyPort = true;
  gSystemSettings.AutoSwitch = true;
  gSystemSettings.AutoSwitchTime = 2;
  WriteModeFile(data, kModeActiveMaster);
  WriteModeFile(own.path(), kModeNotActive);
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle().toStdString(), slave);
  {
    ServerLifecycle standby;
    standby.SetMasterActivity();
    sim.advance(std::chrono::seconds(121));
    standby.SystemStatusTick();
    ASSERT_TRUE(gIsMasterServer);
    EXPECT_EQ(w->windowTitle().toStdString(), master);
  }
  // A master whose partner took over steps down.
  gDatabasePath = data;
  gMasterConfigured = true;
  WriteModeFile(data, kModeActiveMaster);
  WriteModeFile(own.path(), kModeActiveMaster);
  ServerLifecycle stepping;
  stepping.SystemStatusTick();
  ASSERT_FALSE(gIsMasterServer);
  EXPECT_EQ(w->windowTitle().toStdString(), slave);
}

TEST_F(SystemMonitorWindowTest, AStandbyListsTheRelayedEventsEveryTwoSeconds) {
  gIsMasterServer = false;
  files::MakeDirs(data + "/Activity");
  for (int no : {1, 2}) {
    RecordBuffer bytes = Page(no, "relayed " + std::to_string(no)).ToBytes();
    WriteBytes(data + "/Activity/" + vb::ZeroPad(no, 8) + ".ACT",
               std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
  }
  SystemMonitorWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "System Monitor - Orvanta - Slave Mode");
  sim.advance(milliseconds(2000));
  EXPECT_EQ(Messages(w), (std::vector<std::string>{"relayed 1"}));
  sim.advance(milliseconds(2000));
  EXPECT_EQ(Messages(w), (std::vector<std::string>{"relayed 2", "relayed 1"}));
  w->close();
  Flush();
  // A new window starts again from 0.
  w = Open();
  ASSERT_NE(w, nullptr);
  sim.advance(milliseconds(2000));
  EXPECT_EQ(Messages(w), (std::vector<std::string>{"relayed 1"}));
}

}  // namespace
}  // namespace orv::test

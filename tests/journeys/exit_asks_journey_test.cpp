// Exit chosen while a window holds a change the user has not saved: the
// device editor, Configure, Serial Port Settings, the alarm point and the
// scheduled event editors, the phrase editor and the Alert Confirmation with
// an alert prepared in it, by File > Exit and by the notification-area
// icon's Exit. The program's question comes first, then the window's one
// question ("Changes were not saved. Continue?"), both while the server
// still serves; a No leaves the server serving (a page dropped then goes out
// on the card, Mode.txt and Status.txt as they were) and the window holding
// what was typed. Yes to both ends the program, asking nothing more, with
// nothing of what was typed stored. Every window answers before any closes.
#include <xcb/xcb.h>

#include <QPlainTextEdit>
#include <QSocketNotifier>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "journeys/journey_fixture.h"
#include "queue/queue_files.h"
#include "support/window_manager.h"
#include "support/x_tray.h"

namespace orv::test {
namespace {

// A notification area on the test's display (support/x_tray.h), which
// takes in the icon the program asks it to hold as the program's loop runs,
// so that the program puts its icon there, with the icon's menu.
class TrayArea : public QObject {
 public:
  TrayArea() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    ok_ = tray_.Serve(c_, xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root);
    requests_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read, this);
    connect(requests_, &QSocketNotifier::activated, this, [this] { tray_.DockAsked(); });
  }
  // The selection goes with the connection.
  ~TrayArea() override {
    delete requests_;
    xcb_disconnect(c_);
  }
  TrayArea(const TrayArea&) = delete;
  TrayArea& operator=(const TrayArea&) = delete;
  bool ok() const { return ok_; }

 private:
  xcb_connection_t* c_;
  XTray tray_;
  QSocketNotifier* requests_ = nullptr;
  bool ok_ = false;
};

// What the data folder's marker files say at a moment: "serving" while
// Mode.txt holds the active master's 1 and Status.txt stands.
std::string Markers(const std::string& data) {
  return test::ReadText(data + "/Mode.txt") == "1\r\n" && files::Exists(data + "/Status.txt") ? "serving"
                                                                                              : "stopped";
}

// Notes what the marker files say each time the window closes.
class ClosesSeen : public QObject {
 public:
  ClosesSeen(QWidget* window, std::string data) : data_(std::move(data)) { window->installEventFilter(this); }
  std::vector<std::string> markers;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && !event->spontaneous() && static_cast<QWidget*>(watched)->isWindow())
      markers.push_back(Markers(data_));
    return false;
  }

 private:
  std::string data_;
};

class ExitAsksJourneyTest;

struct Holding {
  const char* name;
  // Opens the window and types a change into it; the window and its box.
  void (ExitAsksJourneyTest::*open)(QPointer<QWidget>& window, QWidget*& box);
  const char* typed;
  bool byTray;
};
void PrintTo(const Holding& h, std::ostream* os) { *os << h.name; }

// The message's centre lies on the window (it is placed over it).
bool StandsOver(const QWidget* message, const QWidget* window) {
  return message && window && window->frameGeometry().contains(message->frameGeometry().center());
}

// The one question of every window holding a change not saved.
const std::string kWindowsQuestion = "Changes were not saved. Continue?";

class ExitAsksJourneyTest : public NewDataFolderTest, public ::testing::WithParamInterface<Holding> {
 public:
  // One notification area for every program the tests start: the tray a
  // program found stays the tray the next one docks its icon in.
  static void SetUpTestSuite() { tray = new TrayArea; }
  static void TearDownTestSuite() {
    delete tray;
    tray = nullptr;
  }
  void BeforeStart() override { ASSERT_TRUE(tray && tray->ok()) << "no notification area on the display"; }

  // The window of that name once it is active, and its box typed into.
  void TypeInto(const char* windowName, const char* boxName, QPointer<QWidget>& window, QWidget*& box) {
    window = WindowNamed(windowName);
    ASSERT_NE(window, nullptr) << windowName;
    ASSERT_TRUE(test::WaitActive(window)) << windowName;
    box = Find<QWidget>(window, boxName);
    ClickAndType(box, GetParam().typed);
  }
  // The device editor on the pager, its location typed.
  void DeviceEditor(QPointer<QWidget>& window, QWidget*& box) {
    OnFirstDevice(Command::EditDevice);
    TypeInto("ZT_GEN_UserAdd", "txtLocation", window, box);
  }
  // Configure, another data folder typed.
  void Configure(QPointer<QWidget>& window, QWidget*& box) {
    ClickMenu(form, "Setup", "Configure");
    TypeInto("ZT_GEN_Configure", "txtPath", window, box);
  }
  // Serial Port Settings of the first port, its description typed.
  void SerialPort(QPointer<QWidget>& window, QWidget*& box) {
    OpenPortEditor();
    if (HasFatalFailure()) return;
    TypeInto("ZT_GEN_SetupCOMAdd", "txtDesc", window, box);
  }
  // An editor opened from its list by Edit, a box typed into.
  void EditRow(const QString& menu, const QString& entry, const char* listName, const char* editorName,
               const char* boxName, QPointer<QWidget>& window, QWidget*& box) {
    QWidget *list = nullptr, *editor = nullptr;
    OpenListAndEditor(menu, entry, listName, editorName, list, editor);
    if (HasFatalFailure()) return;
    TypeInto(editorName, boxName, window, box);
  }
  void AlarmPoint(QPointer<QWidget>& window, QWidget*& box) {
    EditRow("Event Triggers", "Alarm Points", "ZT_PPM_MessagesAlarm", "ZT_PPM_MessagesAlarmAdd", "txtDesc", window,
            box);
  }
  void ScheduledEvent(QPointer<QWidget>& window, QWidget*& box) {
    EditRow("Event Triggers", "Scheduled Events", "ZT_PPM_MessagesScheduledEvents",
            "ZT_PPM_MessagesScheduledEventsAdd", "txtDesc", window, box);
  }
  // A new phrase of the pre-programmed text, typed.
  void Phrase(QPointer<QWidget>& window, QWidget*& box) {
    ClickMenu(form, "Preset Messages", "Pre-Programmed Text");
    QWidget* list = WindowNamed("ZT_GEN_PreProgText");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::WaitActive(list));
    QTest::mouseClick(Find<QPushButton>(list, "cmdAdd"), Qt::LeftButton);
    TypeInto("ZT_GEN_PreProgTextAdd", "txtMessage", window, box);
  }
  // Send to the pager, the message typed in the Alert Confirmation.
  void SendWindow(QPointer<QWidget>& window, QWidget*& box) {
    OnFirstDevice(Command::SendAlert);
    TypeInto("ZT_GEN_ConfirmAlert", "txtDeviceMessage", window, box);
  }

  // File > Exit clicked, or Exit of the notification-area icon's menu.
  void ChooseExit() {
    if (!GetParam().byTray) {
      ClickMenu(form, "File", "Exit");
      return;
    }
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "mnuPopup") menu = qobject_cast<QMenu*>(w);
    ASSERT_NE(menu, nullptr) << "no menu of the notification-area icon";
    menu->popup(QPoint(1300, 700));
    ASSERT_TRUE(RunUntil([&] { return menu->isVisible(); }, 5s));
    QAction* exit = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().trimmed() == "Exit") exit = a;
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(exit->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exit).center());
  }

  // A page for the pager, renamed into the inbox whole as the queue writers
  // do.
  void DropPage(const std::string& text) {
    const std::string inbox = queuefiles::InboxFolder();
    ASSERT_FALSE(inbox.empty());
    const std::string name = "000400001_PN000.NP5";
    const std::string temp = inbox + "/.~tmp-" + name;
    test::WriteText(temp, text + "^_-_^\r\n");
    ASSERT_EQ(::rename(temp.c_str(), (inbox + "/" + name).c_str()), 0);
  }
  bool CardSent(const std::string& text) const {
    return test::ReadText(programDir.file("card1.txt")).find("\"" + text + "\"") != std::string::npos;
  }

  static inline TrayArea* tray = nullptr;
};

// The text typed is nowhere in what the program stored: the data folder's
// files, the settings, what went out on the card.
std::string WhereStored(const std::string& folder, const std::string& text) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file() && test::ReadText(entry.path().string()).find(text) != std::string::npos)
      return entry.path().string();
  return {};
}

TEST_P(ExitAsksJourneyTest, ANoKeepsTheServerServingAndYesEndsIt) {
  if (!WindowManagerRuns()) GTEST_SKIP() << "needs the X server with its window manager";
  const Holding& holding = GetParam();
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  QPointer<QWidget> window;
  QWidget* box = nullptr;
  (this->*holding.open)(window, box);
  if (HasFatalFailure()) return;
  ASSERT_EQ(TextIn(box).toStdString(), holding.typed);
  ClosesSeen closes(window, data);
  // Every question of the Exit, and what the marker files said as it showed.
  std::vector<std::string> asked;
  const std::string programsQuestion = "Closing Orvanta-Server will terminate all messages paging.";
  hand.onShown = [&](QWidget* message) {
    const std::string& prompt = hand.seen.back();
    const std::string which = prompt.find(programsQuestion) != std::string::npos  ? "the program's"
                              : prompt.find(kWindowsQuestion) != std::string::npos ? "the window's"
                                                                                   : prompt;
    // The window's question stands over the window it is about.
    asked.push_back(which + ": " + Markers(data) +
                    (which == "the window's" && !StandsOver(message, window) ? " (not over the window)" : ""));
  };

  // Yes to the program's question, No to the window's.
  hand.answers.insert(hand.answers.begin(), {{programsQuestion, kMsgYes}, {kWindowsQuestion, kMsgNo}});
  ChooseExit();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RunUntil([&] { return asked.size() == 2 && !QApplication::activeModalWidget(); }, 20s))
      << ::testing::PrintToString(hand.seen);
  const std::vector<std::string> expected{"the program's: serving", "the window's: serving"};
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(ended, 0);
  ASSERT_TRUE(window && window->isVisible());
  EXPECT_EQ(TextIn(box).toStdString(), holding.typed);
  EXPECT_TRUE(closes.markers.empty());
  EXPECT_EQ(Markers(data), "serving");
  EXPECT_FALSE(form->lifecycle().exiting());
  EXPECT_FALSE(form->lifecycle().exitWaiting());
  // The notification-area icon is no window the Exit asks: it stays.
  int icons = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "QSystemTrayIconSys" && w->isVisible()) ++icons;
  EXPECT_EQ(icons, 1);
  // Still serving: a page dropped now goes out on the card (Configure
  // postpones paging while it stands; its Cancel lets it go).
  DropPage("After the No");
  if (std::string(holding.name).find("Configure") == std::string::npos) {
    ASSERT_TRUE(RunUntil([&] { return CardSent("After the No"); }, 30s));
  }

  // Yes to each: the window closes while the server still serves, then the
  // stop ends the program, and nothing more is asked.
  asked.clear();
  hand.answers[0].button = kMsgYes;
  hand.answers[1].button = kMsgYes;
  ChooseExit();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RunUntil([&] { return ended == 1; }, 30s)) << ::testing::PrintToString(hand.seen);
  EXPECT_EQ(asked, expected);
  EXPECT_TRUE(window.isNull() || !window->isVisible());
  EXPECT_EQ(closes.markers, std::vector<std::string>{"serving"});
  EXPECT_EQ(test::ReadText(data + "/Mode.txt"), "0\r\n");
  EXPECT_FALSE(files::Exists(data + "/Status.txt"));
  // What the window held was never stored nor sent; the settings name the
  // data folder they named.
  EXPECT_EQ(WhereStored(data, holding.typed), "");
  EXPECT_EQ(WhereStored(programDir.path(), holding.typed), "");
  const std::string after = test::ReadText(SettingsFilePath());
  EXPECT_EQ(after.find(holding.typed), std::string::npos);
  EXPECT_NE(after.find(data), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ExitAsksJourneyTest,
    ::testing::Values(Holding{"DeviceEditorByFile", &ExitAsksJourneyTest::DeviceEditor, "Ward 3 north", false},
                      Holding{"DeviceEditorByTray", &ExitAsksJourneyTest::DeviceEditor, "Ward 3 north", true},
                      Holding{"ConfigureByFile", &ExitAsksJourneyTest::Configure, "/srv/other-data", false},
                      Holding{"ConfigureByTray", &ExitAsksJourneyTest::Configure, "/srv/other-data", true},
                      Holding{"SerialPortByFile", &ExitAsksJourneyTest::SerialPort, "Ward 7 nurse station", false},
                      Holding{"SerialPortByTray", &ExitAsksJourneyTest::SerialPort, "Ward 7 nurse station", true},
                      Holding{"AlarmPointByFile", &ExitAsksJourneyTest::AlarmPoint, "North stair door", false},
                      Holding{"ScheduledEventByTray", &ExitAsksJourneyTest::ScheduledEvent, "Evening round", true},
                      Holding{"PhraseByFile", &ExitAsksJourneyTest::Phrase, "Please call the ward desk", false},
                      Holding{"SendWindowByTray", &ExitAsksJourneyTest::SendWindow, "Call back urgent", true}),
    [](const ::testing::TestParamInfo<Holding>& info) { return std::string(info.param.name); });

// Every window answers before any closes: the Alert Confirmation holding an
// alert prepared, with the phrase list opened over it (a window without a
// question, asked first as the latest). The Alert Confirmation's No leaves
// both open as they were; Yes closes both and ends the program.
class ExitAsksAllFirstJourneyTest : public NewDataFolderTest {};

TEST_F(ExitAsksAllFirstJourneyTest, ANoLeavesEveryWindowOpenAsItWas) {
  if (!WindowManagerRuns()) GTEST_SKIP() << "needs the X server with its window manager";
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  test::WriteText(data + "/Messages.DBS", vb::FixedWidth("Please call the desk", 100));
  OnFirstDevice(Command::SendAlert);
  QPointer<QWidget> confirm = WindowNamed("ZT_GEN_ConfirmAlert");
  ASSERT_NE(confirm, nullptr);
  ASSERT_TRUE(test::WaitActive(confirm));
  auto* box = Find<QPlainTextEdit>(confirm, "txtDeviceMessage");
  ClickAndType(box, "Call back urgent");
  QTest::mouseClick(Find<QPushButton>(confirm, "cmdMessages"), Qt::LeftButton);
  QPointer<QWidget> select = WindowNamed("ZT_GEN_PreProgTextSelect");
  ASSERT_NE(select, nullptr);
  ASSERT_TRUE(test::WaitActive(select));

  const std::string programsQuestion = "Closing Orvanta-Server will terminate all messages paging.";
  // What stood on the screen as each question showed.
  std::vector<std::string> standing;
  hand.onShown = [&](QWidget*) {
    standing.push_back(hand.seen.back().substr(0, 20) + ": " + (select && select->isVisible() ? "select " : "") +
                       (confirm && confirm->isVisible() ? "confirm" : ""));
  };
  hand.answers.insert(hand.answers.begin(), {{programsQuestion, kMsgYes}, {kWindowsQuestion, kMsgNo}});
  ClickMenu(form, "File", "Exit");
  if (HasFatalFailure()) return;
  // (The Select window is modal itself: only a message is waited for.)
  const auto messageStands = [] {
    return QApplication::activeModalWidget() && QApplication::activeModalWidget()->objectName() == "ZT_SYS_Message";
  };
  ASSERT_TRUE(RunUntil([&] { return standing.size() == 2 && !messageStands(); }, 20s))
      << ::testing::PrintToString(hand.seen) << ::testing::PrintToString(standing);
  const std::vector<std::string> expected{"Closing Orvanta-Serv: select confirm",
                                          "Changes were not sav: select confirm"};
  EXPECT_EQ(standing, expected);
  // Both stay, as they were.
  EXPECT_TRUE(select && select->isVisible());
  EXPECT_TRUE(confirm && confirm->isVisible());
  EXPECT_EQ(TextIn(box).toStdString(), "Call back urgent");
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(Markers(data), "serving");

  standing.clear();
  hand.answers[1].button = kMsgYes;
  ClickMenu(form, "File", "Exit");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RunUntil([&] { return ended == 1; }, 30s)) << ::testing::PrintToString(hand.seen);
  EXPECT_EQ(standing, expected);
  EXPECT_TRUE(select.isNull() || !select->isVisible());
  EXPECT_TRUE(confirm.isNull() || !confirm->isVisible());
  EXPECT_EQ(test::ReadText(data + "/Mode.txt"), "0\r\n");
  EXPECT_EQ(test::ReadText(programDir.file("card1.txt")).find("Call back urgent"), std::string::npos);
}

// On a standby, which has no question of its own at an Exit, each window
// holding a change asks the same one question: a No keeps the standby as it
// was (its Mode.txt says standby) with the window and its text; Yes ends it.
class ExitAsksStandbyJourneyTest : public JourneyTest {
 protected:
  // The master's data folder (it says it is the active master) and this
  // standby's own, its settings naming both.
  void BeforeStart() override {
    for (const char* sub : {"/System", "/MsgQueue", "/MsgArchive"}) files::MakeDirs(masterData.path() + sub);
    test::WriteText(masterData.path() + "/Devices.DBS", "");
    test::WriteText(masterData.path() + "/Mode.txt", "1\r\n");
    files::MakeDirs(data + "/MsgQueue");
    test::WriteText(data + "/Devices.DBS", "");
    test::WriteText(data + "/Mode.txt", "2\r\n");
    SetDefaultSettings();
    gSystemSettings.Master = false;
    gSystemSettings.Folder = masterData.path();
    gSystemSettings.RemoteFolder = data;
    gSystemSettings.ShowHelpMessage = false;
    ASSERT_TRUE(SaveSystemSettings());
    gSystemSettings = SystemSettings{};
  }
  test::TempDir masterData;
};

TEST_F(ExitAsksStandbyJourneyTest, EachWindowHoldingAChangeAsksOnAStandbyToo) {
  if (!WindowManagerRuns()) GTEST_SKIP() << "needs the X server with its window manager";
  ASSERT_FALSE(gIsMasterServer);
  struct Case {
    const char* window;
    const char* box;
    std::function<void()> open;
    const char* typed;
  } cases[] = {
      {"ZT_GEN_SetupCOMAdd", "txtDesc",
       [this] { OpenPortEditor(); },
       "Ward 7 nurse station"},
      {"ZT_GEN_Configure", "txtPathRemote", [this] { ClickMenu(form, "Setup", "Configure"); }, "/srv/other-standby"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    c.open();
    if (HasFatalFailure()) return;
    QPointer<QWidget> window = WindowNamed(c.window);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::WaitActive(window));
    QWidget* box = Find<QWidget>(window, c.box);
    ClickAndType(box, c.typed);
    hand.seen.clear();
    hand.answers.insert(hand.answers.begin(), {kWindowsQuestion, kMsgNo});
    ClickMenu(form, "File", "Exit");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RunUntil([&] { return !hand.seen.empty() && !QApplication::activeModalWidget(); }, 20s));
    EXPECT_EQ(hand.seen, std::vector<std::string>{kWindowsQuestion});
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_EQ(TextIn(box).toStdString(), c.typed);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(test::ReadText(data + "/Mode.txt"), "2\r\n");
    hand.answers.erase(hand.answers.begin());
    // The window's own Cancel closes it as before, asking nothing.
    QTest::mouseClick(Find<QPushButton>(window, "cmdCancel"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return window.isNull() || !window->isVisible(); }, 10s));
    EXPECT_EQ(hand.seen.size(), 1u);
    for (const char* list : {"ZT_GEN_SetupCOM"})
      if (QPointer<QWidget> l = WindowNamed(list); l && l->isVisible()) CloseByToolButton(l, "cmdClose");
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
  }
  // Yes ends the standby: Serial Port Settings again, changed, then Exit.
  cases[0].open();
  if (HasFatalFailure()) return;
  QPointer<QWidget> window = WindowNamed(cases[0].window);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(test::WaitActive(window));
  ClickAndType(Find<QWidget>(window, cases[0].box), cases[0].typed);
  hand.seen.clear();
  hand.answers.insert(hand.answers.begin(), {kWindowsQuestion, kMsgYes});
  ClickMenu(form, "File", "Exit");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RunUntil([&] { return ended == 1; }, 30s)) << ::testing::PrintToString(hand.seen);
  EXPECT_EQ(hand.seen, std::vector<std::string>{kWindowsQuestion});
  EXPECT_EQ(test::ReadText(data + "/Mode.txt"), "0\r\n");
  EXPECT_EQ(WhereStored(masterData.path(), cases[0].typed), "");
  EXPECT_EQ(WhereStored(data, cases[0].typed), "");
}

}  // namespace
}  // namespace orv::test

// Exit chosen while a window holds a change the user has not saved: the
// device editor (whose close asks "Changes were not saved. Continue?") and
// Configure (whose close drops what it holds, as its Cancel does), by File >
// Exit and by the notification-area icon's Exit. The program's question
// comes first, then the window's, both while the server still serves; a No
// to either leaves the server serving (a page dropped then goes out on the
// card, Mode.txt and Status.txt as they were) and the window holding what
// was typed. Yes to both ends the program, asking nothing more.
#include <xcb/xcb.h>

#include <QSocketNotifier>

#include <cstdio>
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
  void (ExitAsksJourneyTest::*open)(QPointer<QWidget>& window, QLineEdit*& box);
  const char* typed;
  // The window's own question as it closes (none: it closes without one).
  const char* question;
  bool byTray;
};
void PrintTo(const Holding& h, std::ostream* os) { *os << h.name; }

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

  // The device editor on the pager, its location typed.
  void DeviceEditor(QPointer<QWidget>& window, QLineEdit*& box) {
    OnFirstDevice(Command::EditDevice);
    window = WindowNamed("ZT_GEN_UserAdd");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::WaitActive(window));
    box = Find<QLineEdit>(window, "txtLocation");
    ClickAndType(box, GetParam().typed);
  }
  // Configure, another data folder typed.
  void Configure(QPointer<QWidget>& window, QLineEdit*& box) {
    ClickMenu(form, "Setup", "Configure");
    window = WindowNamed("ZT_GEN_Configure");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::WaitActive(window));
    box = Find<QLineEdit>(window, "txtPath");
    ClickAndType(box, GetParam().typed);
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

TEST_P(ExitAsksJourneyTest, ANoKeepsTheServerServingAndYesEndsIt) {
  if (!WindowManagerRuns()) GTEST_SKIP() << "needs the X server with its window manager";
  const Holding& holding = GetParam();
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  QPointer<QWidget> window;
  QLineEdit* box = nullptr;
  (this->*holding.open)(window, box);
  if (HasFatalFailure()) return;
  ClosesSeen closes(window, data);
  // Every question of the Exit, and what the marker files said as it showed.
  std::vector<std::string> asked;
  const std::string programsQuestion = "Closing Orvanta-Server will terminate all messages paging.";
  const std::string windowsQuestion = holding.question ? holding.question : "(none)";
  hand.onShown = [&](QWidget*) {
    const std::string& prompt = hand.seen.back();
    const std::string which = prompt.find(programsQuestion) != std::string::npos  ? "the program's"
                              : prompt.find(windowsQuestion) != std::string::npos ? "the window's"
                                                                                  : prompt;
    asked.push_back(which + ": " + Markers(data));
  };

  // A No: to the window's question where it has one, else to the program's.
  hand.answers.insert(hand.answers.begin(),
                      {{programsQuestion, holding.question ? kMsgYes : kMsgNo}, {windowsQuestion, kMsgNo}});
  ChooseExit();
  if (HasFatalFailure()) return;
  const size_t questions = holding.question ? 2 : 1;
  ASSERT_TRUE(RunUntil([&] { return asked.size() == questions && !QApplication::activeModalWidget(); }, 20s))
      << ::testing::PrintToString(hand.seen);
  std::vector<std::string> expected{"the program's: serving"};
  if (holding.question) expected.push_back("the window's: serving");
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(ended, 0);
  ASSERT_TRUE(window && window->isVisible());
  EXPECT_EQ(box->text().toStdString(), holding.typed);
  EXPECT_TRUE(closes.markers.empty());
  EXPECT_EQ(Markers(data), "serving");
  EXPECT_FALSE(form->lifecycle().exiting());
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
  // What the window held was never stored: the device keeps no location,
  // and the settings name the data folder they named.
  const std::vector<DeviceRecord> devices = StoredDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(vb::Trim(devices[0].UserDep), "");
  const std::string after = test::ReadText(SettingsFilePath());
  EXPECT_EQ(after.find(holding.typed), std::string::npos);
  EXPECT_NE(after.find(data), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ExitAsksJourneyTest,
    ::testing::Values(Holding{"DeviceEditorByFile", &ExitAsksJourneyTest::DeviceEditor, "Ward 3 north",
                              "Changes were not saved. Continue?", false},
                      Holding{"DeviceEditorByTray", &ExitAsksJourneyTest::DeviceEditor, "Ward 3 north",
                              "Changes were not saved. Continue?", true},
                      Holding{"ConfigureByFile", &ExitAsksJourneyTest::Configure, "/srv/other-data", nullptr, false},
                      Holding{"ConfigureByTray", &ExitAsksJourneyTest::Configure, "/srv/other-data", nullptr, true}),
    [](const ::testing::TestParamInfo<Holding>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::test

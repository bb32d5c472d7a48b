// A standby of a hot-standby pair whose data folder is the master's share,
// walked by a user while the share hangs (a FUSE file system whose every
// call waits, as on a hung NFS or SMB mount): every window's action on the
// folder answers within the bound with a message that names the folder, no
// call of the window's thread goes into the share, and the supervision goes
// on meanwhile. Where this machine cannot mount a FUSE share the test skips
// and says why.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTabWidget>
#include <QTreeWidget>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>

#include "app/hanging_share.h"
#include "console/status_line.h"
#include "core/folder_probe.h"
#include "core/settings.h"
#include "journeys/journey_fixture.h"
#include "records/loaders.h"
#include "records/preset_records.h"
#include "support/busy_machine.h"
#include "support/device_records.h"
#include "support/key_probe.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

class HungShareJourneyTest : public JourneyTest {
 protected:
  explicit HungShareJourneyTest(test::ShareRefuses refuses = {}) : share({}, refuses) {}
  void SetUp() override {
    if (!share.ok()) GTEST_SKIP() << share.why();
    JourneyTest::SetUp();
  }
  // The master's data folder on the share (its device 5, its Mode.txt that
  // says it is the active master), this standby's own folder, and its
  // settings: a standby on the share, the administrator's device 5.
  void BeforeStart() override {
    for (const char* sub : {"/System", "/MsgQueue", "/MsgArchive"}) files::MakeDirs(share.source() + sub);
    test::WriteText(share.source() + "/Devices.DBS", "");
    const std::string keep = gDatabasePath;
    gDatabasePath = share.source();
    EXPECT_TRUE(WriteDeviceRecord(ActiveDevice(5, "E", "6"), 5));
    EXPECT_TRUE(WriteDeviceRecord(Group7(), 7));
    EXPECT_TRUE(WriteDeviceRecord(Ward41(), 41));
    gDatabasePath = keep;
    test::WriteText(share.source() + "/Mode.txt", "1\r\n");
    for (const char* sub : {"", "/MsgQueue"}) files::MakeDirs(data + sub);
    test::WriteText(data + "/Mode.txt", "2\r\n");
    // This standby's folder is the Secondary Path, with its device file.
    test::WriteText(data + "/Devices.DBS", "");
    const std::string program = gProgramFolder;
    SetDefaultSettings();
    gSystemSettings.Master = false;
    gSystemSettings.Folder = share.path();
    gSystemSettings.RemoteFolder = data;
    gSystemSettings.AdminDevice = 5;
    gSystemSettings.ShowHelpMessage = false;
    gSystemSettings.ScheduledEventsFile = share.path() + "/System/PPM_Events.DBS";
    EXPECT_TRUE(SaveSystemSettings());
    gSystemSettings = SystemSettings{};
    gProgramFolder = program;
  }

  // Device 41 as the master's device file holds it: in groups 01 and 02,
  // with a comment, active and open to change, and with what the window
  // never shows as a converted record holds it (the on-call flag "N" and its
  // key, the spare flag, supervision times, the filler).
  static DeviceRecord Ward41() {
    DeviceRecord d = EditorPager(41, "Ward 41");
    d.Group1 = "01";
    d.Group2 = "02";
    d.Comments = "Night shift";
    d.OnCall = "N";
    d.SpareCode = "0000";
    d.SpareFlag = " ";
    d.SupervisionRequestTime = 46000.5;
    d.SupervisionResponseTime = 46000.75;
    d.Reserved = std::string(43, ' ');
    return d;
  }
  // Group 07, whose member is device 41: a group device open to change.
  static DeviceRecord Group7() {
    DeviceRecord d = EditorPager(7, "Ward group");
    d.IsGroup = "Y";
    d.GroupNo = "07";
    d.CustomizeAllowed = "Y";
    return d;
  }
  // The queue files in the master's inbox and in this standby's own.
  size_t QueueFiles() const {
    size_t n = 0;
    for (const std::string& folder : {share.source() + "/MsgQueue", data + "/MsgQueue"})
      for (const std::string& name : files::ListFiles(folder))
        if (name[0] != '.') ++n;
    return n;
  }
  // Presses a button and waits until the press is over (no message stands
  // and the window that asked is enabled again); the messages it showed.
  std::vector<std::string> Pressed(const std::function<void()>& press, QWidget* window) {
    const size_t told = hand.seen.size();
    press();
    EXPECT_TRUE(RunUntil([&] { return !QApplication::activeModalWidget() && window->isEnabled(); }, 30s));
    return std::vector<std::string>(hand.seen.begin() + static_cast<std::ptrdiff_t>(told), hand.seen.end());
  }
  // Record 41 as the share's device file holds it.
  std::string Record41() const {
    const std::string bytes = test::ReadText(share.source() + "/Devices.DBS");
    const size_t at = 40 * DeviceRecord::kSize;
    return bytes.size() >= at + DeviceRecord::kSize ? bytes.substr(at, DeviceRecord::kSize) : std::string();
  }
  // The device's row of the device list selected by a click, then the main
  // window's command button clicked.
  void OnDevice(const std::string& id, Command command) {
    QTableView* list = form->deviceList();
    int row = -1;
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      if (form->deviceModel()->row(r).deviceID == id) row = r;
    ASSERT_GE(row, 0) << id;
    Activate(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(form->deviceModel()->index(row, 0)).center());
    QTest::mouseClick(form->commandButton(command), Qt::LeftButton);
  }
  // The visible window of that object name, now: nullptr when there is none.
  static QWidget* ShownWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
  }

  // What the program did between a command and its message: how long after
  // the click that gave the command (the last mouse button the application
  // took) the message showed, and the longest the window's thread left its
  // message loop meanwhile (a key of a probe waiting). What the X server and
  // the window manager take to open a menu or activate a window before the
  // click counts in neither; a window's thread held in a call counts in both.
  struct Answer {
    std::chrono::milliseconds afterClick = std::chrono::milliseconds::max();
    std::chrono::milliseconds held = std::chrono::milliseconds::max();
    std::string message;
  };
  // Runs act, whose last click gives a command that shows a message. A
  // window's thread held in the share is let go after a minute, so that the
  // test fails on its time instead of hanging.
  Answer Answered(const std::function<void()>& act) {
    const size_t before = hand.seen.size();
    Answer answer;
    CommandClock command(form);
    hand.onShown = [&](QWidget*) {
      answer.afterClick = std::chrono::duration_cast<std::chrono::milliseconds>(command.SinceClick());
      answer.held = std::chrono::milliseconds(static_cast<long long>(command.HeldMs()));
    };
    {
      const test::Rescue rescue(share, false);
      act();
      EXPECT_TRUE(RunUntil([&] { return hand.seen.size() > before; }, 30s));
    }
    hand.onShown = nullptr;
    if (hand.seen.size() > before) {
      answer.message = hand.seen[before];
    } else {
      answer.held = std::chrono::milliseconds(static_cast<long long>(command.HeldMs()));
    }
    return answer;
  }
  // Whether the answer came within that many bounds and a loaded machine's
  // slack: the message no later after the click, the window's thread never
  // away from its loop that long. A press held in the share answers only
  // when the rescue lets the share go, a minute on.
  static void ExpectWithin(const Answer& a, int bounds, std::chrono::milliseconds bound) {
    const auto limit = bounds * bound + test::kBusyMachineSlack;
    EXPECT_LT(a.afterClick, limit) << a.afterClick.count() << " ms from the click to the message";
    EXPECT_LT(a.held, limit) << "the window's thread left its message loop for " << a.held.count() << " ms";
  }
  // The last click the application took (a mouse button released), and a
  // probe of the window's thread (keys posted to window) from that click on.
  class CommandClock : public QObject {
   public:
    explicit CommandClock(QWidget* window) : probe_(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~CommandClock() override { QCoreApplication::instance()->removeEventFilter(this); }
    CommandClock(const CommandClock&) = delete;
    CommandClock& operator=(const CommandClock&) = delete;
    std::chrono::steady_clock::duration SinceClick() const { return std::chrono::steady_clock::now() - click_; }
    double HeldMs() { return probe_.longestMs(); }

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonRelease) {
        click_ = std::chrono::steady_clock::now();
        probe_.Restart();
      }
      return false;
    }

   private:
    KeyProbe probe_;
    std::chrono::steady_clock::time_point click_ = std::chrono::steady_clock::now();
  };

  // Whether the log tells the page of device id not sent (refused, or not
  // named after all once its folder answered).
  static bool ToldUnsent(const std::string& log, const std::string& id) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.find("device " + id + " from PN000") != std::string::npos && line.find("not sent") != std::string::npos)
        return true;
    return false;
  }

  test::HangingShare share;
};

// Configure's Save (with the administrator's device to check), Serial Port
// Settings, the device editor, the Send of a page and the Device Database
// Report, each while the share hangs: each answers within the bound (the
// first pays it, the others, the folder known not to answer, at once), its
// message names the share and says that it does not answer, no page was
// written anywhere, and the window's thread made no call into the share.
// Backup Now is refused at once for the standby's role. Meanwhile the supervision, on its own timer, finds the master's
// folder not answering and raises its alert while the share still hangs.
TEST_F(HungShareJourneyTest, AStandbyWhoseDataFolderHangsAnswersInEveryWindowWithinTheBound) {
  const test::AnswerAtEnd answerAtEnd(share);
  ASSERT_NE(form->windowTitle().toStdString().find("(Slave - Non Active)"), std::string::npos)
      << form->windowTitle().toStdString();
  ASSERT_TRUE(RunUntil([&] { return form->deviceModel()->rowCount() > 0; }, 10s));
  const std::chrono::milliseconds bound(1500);
  FolderLookLimit() = bound;
  const std::string notAnswering = "The folder " + share.path() + " does not answer";
  share.Hang();

  ClickMenu(form, "Setup", "Configure");
  QWidget* dialog = WindowNamed("ZT_GEN_Configure");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::WaitActive(dialog));
  const auto save = Answered([&] { QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton); });
  ExpectWithin(save, 2, bound);
  EXPECT_NE(save.message.find(notAnswering), std::string::npos) << save.message;
  EXPECT_TRUE(dialog->isVisible()) << "a refused Save keeps the dialog open";
  // Backup Now on a standby is refused at once for its role (the active
  // master makes the backups): no folder is asked, nothing copied.
  auto* tabs = Find<QTabWidget>(dialog, "tabConfigure");
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
  const auto backup = Answered([&] { QTest::mouseClick(Find<QPushButton>(dialog, "cmdBackup"), Qt::LeftButton); });
  ExpectWithin(backup, 1, bound);
  EXPECT_EQ(backup.message, "The backup into " + data + " was not made: this server is the standby, not the active "
                                                        "master, which makes the backups; nothing was written.");
  EXPECT_EQ(test::ReadText(data + "/Devices.DBS"), "") << "the Secondary Path's copy changed";
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));

  const auto ports = Answered([&] { ClickMenuPath(form, {"Setup", "System Configuration", "Serial Port Settings"}); });
  ExpectWithin(ports, 1, bound);
  EXPECT_NE(ports.message.find(notAnswering), std::string::npos) << ports.message;
  EXPECT_EQ(ShownWindow("ZT_GEN_SetupCOM"), nullptr) << "the list opened on a table it could not read";
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));

  const auto editor = Answered([&] { OnFirstDevice(Command::EditDevice); });
  ExpectWithin(editor, 1, bound);
  EXPECT_NE(editor.message.find(notAnswering), std::string::npos) << editor.message;
  EXPECT_EQ(ShownWindow("ZT_GEN_UserAdd"), nullptr) << "the editor opened on a record it could not read";
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));

  // The administrator's device chosen in the list, Send pressed: its record
  // cannot be read, so nothing is confirmed or queued, and the user is told.
  const auto send = Answered([&] { OnFirstDevice(Command::SendAlert); });
  ExpectWithin(send, 1, bound);
  EXPECT_NE(send.message.find(notAnswering), std::string::npos) << send.message;
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "ZT_GEN_ConfirmAlert" && w->isVisible()) << "a device was confirmed";

  ClickMenu(form, "Reports", "Device Database Report");
  QWidget* report = WindowNamed("ZT_REP_GEN_PagerDB");
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(test::WaitActive(report));
  const auto printed = Answered([&] { ClickToolButton(report, "cmdPreview"); });
  ExpectWithin(printed, 1, bound);
  EXPECT_NE(printed.message.find(notAnswering), std::string::npos) << printed.message;

  // The supervision's tick (every 30 s from the start) looks at the master's
  // folder within its own bound while the report stays open: a window that
  // held the loop until the share answered would leave it nothing to find.
  const StatusRecord& masterPath = form->lifecycle().statusAlerts()[0];
  EXPECT_TRUE(RunUntil([&] { return masterPath.Active; }, 40s)) << "no alert while the share hangs";
  EXPECT_EQ(masterPath.Message, "Master Server path not accessible (" + share.path() + ").");
  const auto files = [](const std::string& folder) {
    const std::filesystem::directory_iterator entries(folder);
    return std::distance(begin(entries), end(entries));
  };
  EXPECT_EQ(files(share.source() + "/MsgQueue"), 0) << "a page went into the master's inbox";
  EXPECT_EQ(files(data + "/MsgQueue"), 0) << "a page went into this standby's own inbox";

  share.Answer();
  // Every call that came into the share while it hung is known by now: none
  // came from the window's thread (the process's own).
  EXPECT_FALSE(share.HeldCalls().empty()) << "the share was not asked";
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
}

// Edit on device 41 while the share hangs: one message, naming the share,
// for the one press, and no editor opens on a record that was not read. The
// share answers; Edit again shows the record as stored, the user types a new
// location and saves: record 41 changes in the bytes of that field alone,
// its groups, comment, flags and settings as they were, and the bytes the
// window never shows (the on-call flag among them) too. (A user who found
// an editor open after the refusal types into that one.)
TEST_F(HungShareJourneyTest, AnEditorWhoseRecordWasNotReadStaysClosedAndASaveWritesOnlyWhatWasTyped) {
  const test::AnswerAtEnd answerAtEnd(share);
  ASSERT_TRUE(RunUntil([&] { return form->deviceModel()->rowCount() > 1; }, 10s));
  const std::string before = Record41();
  ASSERT_EQ(before.size(), DeviceRecord::kSize);
  FolderLookLimit() = std::chrono::milliseconds(1500);
  share.Hang();

  const size_t told = hand.seen.size();
  OnDevice("0041", Command::EditDevice);
  // The press is over once no message stands and the main window is
  // enabled again or held under an editor.
  ASSERT_TRUE(RunUntil([&] {
    return !QApplication::activeModalWidget() && (!WindowHeld(form) || ShownWindow("ZT_GEN_UserAdd"));
  }, 30s));
  QPointer<QWidget> editor = ShownWindow("ZT_GEN_UserAdd");
  EXPECT_EQ(editor, nullptr) << "an editor opened on a record that was not read";
  const std::vector<std::string> messages(hand.seen.begin() + static_cast<std::ptrdiff_t>(told), hand.seen.end());
  EXPECT_EQ(messages.size(), 1u) << "one press, one message; the last: " << (messages.empty() ? "" : messages.back());
  const std::string first = messages.empty() ? std::string() : messages.front();
  EXPECT_NE(first.find("The folder " + share.path() + " does not answer"), std::string::npos) << first;

  share.Answer();
  // Edit again once the program has heard the share answer (its hung call
  // returned): pressed before, it is refused again, as it should be.
  ASSERT_TRUE(test::NoDescriptorOnceAnswered(share));
  if (!editor) {
    OnDevice("0041", Command::EditDevice);
    editor = WindowNamed("ZT_GEN_UserAdd");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Find<QLineEdit>(editor, "txtDescription")->text(), "Ward 41");
    EXPECT_EQ(Find<QLineEdit>(editor, "txtComments")->text(), "Night shift");
  }
  ASSERT_TRUE(test::WaitActive(editor));
  ClickAndType(Find<QLineEdit>(editor, "txtLocation"), "East wing");
  QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return editor.isNull() || !editor->isVisible(); }, 10s))
      << (hand.seen.empty() ? std::string() : hand.seen.back());

  // Only the bytes of Location (116 to 135) changed.
  const std::string after = Record41();
  ASSERT_EQ(after.size(), before.size());
  std::string differ;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i] && (i < DeviceRecord::FieldAt::UserDep || i >= DeviceRecord::FieldAt::UserDep + 20))
      differ += " " + std::to_string(i);
  EXPECT_EQ(differ, "") << "bytes the user did not touch changed";
  EXPECT_EQ(after.substr(DeviceRecord::FieldAt::UserDep, 20), vb::FixedWidth("East wing", 20));
}

// Every window that reads its records through the gate as it opens follows
// the same rule while the share hangs: one message, naming the share, for
// its command, and no window shown on what it could not read.
TEST_F(HungShareJourneyTest, EveryWindowThatCouldNotReadItsRecordsStaysClosedWithOneMessage) {
  const test::AnswerAtEnd answerAtEnd(share);
  FolderLookLimit() = std::chrono::milliseconds(1500);
  share.Hang();
  const std::string notAnswering = "The folder " + share.path() + " does not answer";
  const auto shownWindows = [] {
    std::vector<std::string> names;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) names.push_back(w->objectName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = shownWindows();
  for (const Command c : {Command::SerialPortSettings, Command::LineSettings,
                          Command::AlphaPhoneMessages, Command::VoiceMessages, Command::DukaneMessages,
                          Command::WirelessLocators, Command::PreProgrammedText, Command::AlarmPoints,
                          Command::DataStreams, Command::WirelessPendants, Command::ScheduledEvents,
                          Command::DeviceDatabaseProgrammer}) {
    SCOPED_TRACE(static_cast<int>(c));
    const size_t told = hand.seen.size();
    form->RunCommand(c);
    EXPECT_TRUE(RunUntil([&] { return !QApplication::activeModalWidget() && hand.seen.size() > told; }, 5s));
    EXPECT_EQ(shownWindows(), before) << "a window opened on what it could not read";
    EXPECT_EQ(hand.seen.size() - told, 1u) << hand.seen.back();
    EXPECT_NE(hand.seen.back().find(notAnswering), std::string::npos) << hand.seen.back();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != form && w->isVisible()) w->close();
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
  }
}

// Send on the group 07 while the share answers opens its confirmation; then
// the share hangs, and the operator presses the confirmation's Send three
// times: each press tells that the folder does not answer (one message, no
// question), nothing is queued anywhere, and the confirmation stays open and
// says that the alert could not be queued. Skip ends it; three Sends from the
// main window then each tell the refusal too, and open no confirmation.
TEST_F(HungShareJourneyTest, EachSendOnAHungShareTellsTheRefusal) {
  const test::AnswerAtEnd answerAtEnd(share);
  ASSERT_TRUE(RunUntil([&] { return form->deviceModel()->rowCount() > 2; }, 10s));
  FolderLookLimit() = std::chrono::milliseconds(1500);
  const std::string notAnswering = "The folder " + share.path() + " does not answer";
  OnDevice("0007", Command::SendAlert);
  QWidget* confirm = WindowNamed("ZT_GEN_ConfirmAlert");
  ASSERT_NE(confirm, nullptr);
  ASSERT_TRUE(test::WaitActive(confirm));
  share.Hang();
  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE(press);
    const std::vector<std::string> told = Pressed(
        [&] {
          Activate(confirm);
          QTest::mouseClick(Find<QPushButton>(confirm, "cmdSend"), Qt::LeftButton);
        },
        confirm);
    ASSERT_EQ(told.size(), 1u) << (told.empty() ? std::string("no message") : told.back());
    EXPECT_EQ(told[0].rfind(notAnswering, 0), 0u) << told[0];
    EXPECT_TRUE(confirm->isVisible()) << "the confirmation closed on a page that was not queued";
    const std::string status = form->statusBox()->text().toStdString();
    EXPECT_NE(status.find("could not be queued. Please Send again or Skip."), std::string::npos) << status;
    EXPECT_EQ(QueueFiles(), 0u);
  }
  QTest::mouseClick(Find<QPushButton>(confirm, "cmdSkip"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return !confirm->isVisible() && !WindowHeld(form); }, 10s));
  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE(press);
    const std::vector<std::string> told = Pressed([&] { OnDevice("0007", Command::SendAlert); }, form);
    ASSERT_EQ(told.size(), 1u) << (told.empty() ? std::string("no message") : told.back());
    EXPECT_EQ(told[0].rfind(notAnswering, 0), 0u) << told[0];
    EXPECT_EQ(ShownWindow("ZT_GEN_ConfirmAlert"), nullptr) << "a device was confirmed";
    EXPECT_EQ(QueueFiles(), 0u);
  }
  share.Answer();
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
}

// An alarm point's Save and a scheduled event's Save that check device 41
// while the share hangs: each tells that the folder does not answer, one
// message for the press, never that the device does not exist, and asks
// nothing after it; the editor stays open and nothing is written.
TEST_F(HungShareJourneyTest, ATriggerAndAScheduleSaveTellTheRefusalAndAskNothing) {
  const test::AnswerAtEnd answerAtEnd(share);
  FolderLookLimit() = std::chrono::milliseconds(1500);
  const std::string notAnswering = "The folder " + share.path() + " does not answer";
  // A question would go on after the refusal: answered, it shows as a
  // further message.
  hand.answers.push_back({"does not exist. Continue?", kMsgYes});
  hand.answers.push_back({"Would you like to activate it?", kMsgNo});
  struct Case {
    const char* entry;
    const char* list;
    const char* editor;
    const char* file;
  } cases[] = {
      {"Alarm Points", "ZT_PPM_MessagesAlarm", "ZT_PPM_MessagesAlarmAdd", "/System/PPM_Alarm.DBS"},
      {"Scheduled Events", "ZT_PPM_MessagesScheduledEvents", "ZT_PPM_MessagesScheduledEventsAdd",
       "/System/PPM_Events.DBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    QWidget *list = nullptr, *editor = nullptr;
    OpenListAndEditor("Event Triggers", c.entry, c.list, c.editor, list, editor);
    if (HasFatalFailure()) return;
    ClickAndType(Find<QLineEdit>(editor, "txtUserID"), "0041");
    const std::string before = test::ReadText(share.source() + c.file);
    share.Hang();
    const std::vector<std::string> told =
        Pressed([&] { QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton); }, editor);
    share.Answer();
    ASSERT_EQ(told.size(), 1u) << (told.empty() ? std::string("no message") : told.back());
    EXPECT_EQ(told[0].rfind(notAnswering, 0), 0u) << told[0];
    EXPECT_TRUE(editor->isVisible()) << "the editor closed on a Save that wrote nothing";
    EXPECT_EQ(test::ReadText(share.source() + c.file), before);
    hand.answers.push_back({"Changes were not saved", kMsgYes});
    CloseByToolButton(editor, "cmdCancel");
    CloseByToolButton(list, "cmdClose");
    hand.answers.pop_back();
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
    // The folder answers again before the next case.
    ASSERT_TRUE(test::NoDescriptorOnceAnswered(share));
  }
}

// Device Add's Save while the share hangs: its check that the new ID is
// free meets the refusal and tells it, once for the press (no second
// telling from the write it would go on to); nothing is written and the
// editor stays open with what was typed.
TEST_F(HungShareJourneyTest, ADeviceAddSaveTellsTheRefusalOnce) {
  const test::AnswerAtEnd answerAtEnd(share);
  ASSERT_TRUE(RunUntil([&] { return form->deviceModel()->rowCount() > 1; }, 10s));
  FolderLookLimit() = std::chrono::milliseconds(1500);
  QTest::mouseClick(form->commandButton(Command::AddDevice), Qt::LeftButton);
  QWidget* editor = WindowNamed("ZT_GEN_UserAdd");
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(test::WaitActive(editor));
  Choose(Find<QComboBox>(editor, "cmbDeviceType"), "Pager");
  ClickAndType(Find<QLineEdit>(editor, "txtDeviceID"), "0042");
  ClickAndType(Find<QLineEdit>(editor, "txtDescription"), "Ward 42");
  Choose(Find<QComboBox>(editor, "cmbService"), "PC Card TX 1");
  ClickAndType(Find<QLineEdit>(editor, "txtCapcode"), "1234567");
  const std::string before = test::ReadText(share.source() + "/Devices.DBS");
  share.Hang();
  const std::vector<std::string> told =
      Pressed([&] { QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton); }, editor);
  share.Answer();
  ASSERT_EQ(told.size(), 1u) << (told.empty() ? std::string("no message") : told.back());
  EXPECT_EQ(told[0].rfind("The folder " + share.path() + " does not answer", 0), 0u) << told[0];
  EXPECT_TRUE(editor->isVisible()) << "the editor closed on a Save that wrote nothing";
  EXPECT_EQ(Find<QLineEdit>(editor, "txtDescription")->text(), "Ward 42");
  EXPECT_EQ(test::ReadText(share.source() + "/Devices.DBS"), before);
  hand.answers.push_back({"Changes were not saved", kMsgYes});
  QTest::mouseClick(Find<QPushButton>(editor, "cmdCancel"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return !editor->isVisible() && !WindowHeld(form); }, 10s));
}

// The same standby on a share without hard links and without renames that
// keep a file (some SMB/CIFS and NAS shares), which answers.
class StandbyOnShareWithoutLinksTest : public HungShareJourneyTest {
 protected:
  StandbyOnShareWithoutLinksTest() : HungShareJourneyTest({true, true}) {}
};

// A page sent to device 41 from the standby goes into the master's inbox on
// the share once, whole, and no message is shown; the standby's own inbox
// stays empty.
TEST_F(StandbyOnShareWithoutLinksTest, AStandbysSendQueuesThePageIntoTheMastersInboxOnce) {
  ASSERT_TRUE(RunUntil([&] { return form->deviceModel()->rowCount() > 1; }, 10s));
  const size_t told = hand.seen.size();
  OnDevice("0041", Command::SendAlert);
  QPointer<QWidget> confirm = WindowNamed("ZT_GEN_ConfirmAlert");
  ASSERT_NE(confirm, nullptr);
  ASSERT_TRUE(test::WaitActive(confirm));
  ClickAndType(Find<QPlainTextEdit>(confirm, "txtDeviceMessage"), "Call the desk");
  QTest::mouseClick(Find<QPushButton>(confirm, "cmdSend"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return (confirm.isNull() || !confirm->isVisible()) && !WindowHeld(form); }, 10s))
      << (hand.seen.empty() ? std::string() : hand.seen.back());
  EXPECT_EQ(hand.seen.size(), told) << hand.seen.back();
  std::vector<std::string> queued;
  for (const std::string& name : files::ListFiles(share.source() + "/MsgQueue"))
    queued.push_back(name.substr(0, 4) + " " + test::ReadText(share.source() + "/MsgQueue/" + name));
  ASSERT_EQ(queued.size(), 1u) << testing::PrintToString(queued);
  EXPECT_EQ(queued[0].rfind("0041 Call the desk", 0), 0u) << queued[0];
  EXPECT_TRUE(files::ListFiles(data + "/MsgQueue").empty());
}

// Devices 42 and 43, pagers sent to without a confirmation (their message is
// not open to change), in the master's device file on the share: the
// operator selects both and presses Send, the share hanging at each step of
// writing their pages into the master's inbox in turn.
class TwoDeviceSendTest : public HungShareJourneyTest {
 protected:
  explicit TwoDeviceSendTest(test::ShareRefuses refuses = {}) : HungShareJourneyTest(refuses) {}
  void BeforeStart() override {
    HungShareJourneyTest::BeforeStart();
    const std::string keep = gDatabasePath;
    gDatabasePath = share.source();
    for (int id : {42, 43}) {
      DeviceRecord d = EditorPager(id, "Ward " + std::to_string(id));
      d.CustomizeAllowed = "N";
      EXPECT_TRUE(WriteDeviceRecord(d, id));
    }
    gDatabasePath = keep;
  }
  // Rows 42 and 43 selected (a click, then a click with Ctrl), Send pressed.
  void SendToBoth() {
    QTableView* list = form->deviceList();
    Activate(list);
    Qt::KeyboardModifiers with = {};
    for (const char* id : {"0042", "0043"}) {
      int row = -1;
      for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
        if (form->deviceModel()->row(r).deviceID == id) row = r;
      ASSERT_GE(row, 0) << id;
      QTest::mouseClick(list->viewport(), Qt::LeftButton, with,
                        list->visualRect(form->deviceModel()->index(row, 0)).center());
      with = Qt::ControlModifier;
    }
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 2);
    QTest::mouseClick(form->commandButton(Command::SendAlert), Qt::LeftButton);
  }
  // The files of the master's inbox, by name.
  std::vector<std::string> Inbox() const { return files::ListFiles(share.source() + "/MsgQueue"); }

  static size_t Told(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // Send to both with the share hanging from the count-th call of each kind
  // of the write on, for each count the Send reaches: the window answers
  // within a few bounds, its thread made no call into the share, and the press
  // shows at most one message. Once the share answers: each page is in the
  // master's inbox once, or the log tells it not sent and it is not there;
  // nothing else of the write is left there (no hidden file, no claim).
  void HungAtEachStep() {
    ASSERT_TRUE(RunUntil([&] { return form->deviceModel()->rowCount() > 4; }, 10s));
    const std::chrono::milliseconds bound(1500);
    FolderLookLimit() = bound;
    const std::string logFile = programDir.file(gAppName + ".log");
    const std::string inboxFolder = share.source() + "/MsgQueue";
    int hung = 0;
    for (const char* call : {"create", "write", "link", "rename", "fsyncdir"}) {
      for (int count = 1;; ++count) {
        SCOPED_TRACE(std::string(call) + " " + std::to_string(count));
        // A press held in a call into the share (the fault) is let go.
        const test::Rescue rescue(share);
        const size_t logBefore = test::ReadText(logFile).size();
        const size_t answeredBefore = Told(test::ReadText(logFile), " answers again");
        const size_t heldBefore = share.HeldCalls().size();
        share.HangAt(call, count);
        const auto began = std::chrono::steady_clock::now();
        const std::vector<std::string> told = Pressed([&] { SendToBoth(); }, form);
        const auto took = std::chrono::steady_clock::now() - began;
        // Reached: a call came while the share hung (it may have been let
        // go by the rescue already).
        const bool reached = share.Hung() || share.HeldCalls().size() > heldBefore;
        share.Answer();
        EXPECT_LE(told.size(), 1u) << told.back();
        if (reached) {
          ++hung;
          // The press's touch that the share holds is given up at its bound,
          // whatever waited for the share inside that wait meanwhile (a
          // timer's pass): a press held in the share for good would end only
          // when the rescue lets the share answer, a minute on.
          EXPECT_LT(took, 2 * bound + test::kBusyMachineSlack)
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
          EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n"
                                                     << share.HeldCalls();
          // The folder answers again (what its late calls made is told by
          // then), and what waited behind them has run.
          EXPECT_TRUE(RunUntil(
              [&] {
                const std::vector<std::string> names = Inbox();
                return Told(test::ReadText(logFile), " answers again") > answeredBefore &&
                       test::DescriptorsOn(share.path()) == 0 &&
                       std::none_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
              },
              10s));
        }
        const std::string log = test::ReadText(logFile).substr(logBefore);
        const std::vector<std::string> inbox = Inbox();
        for (const char* id : {"0042", "0043"}) {
          const size_t pages = static_cast<size_t>(
              std::count_if(inbox.begin(), inbox.end(), [&](const std::string& n) { return n.rfind(id, 0) == 0; }));
          EXPECT_LE(pages, 1u) << id << " " << testing::PrintToString(inbox);
          EXPECT_NE(pages == 1, ToldUnsent(log, id)) << id << " " << testing::PrintToString(inbox) << "\n" << log;
        }
        for (const std::string& name : inbox) {
          EXPECT_NE(name[0], '.') << name;
          EXPECT_GT(std::filesystem::file_size(inboxFolder + "/" + name), 0u) << name << " is a claim";
          ::unlink((inboxFolder + "/" + name).c_str());
        }
        if (HasFatalFailure() || !reached) break;
      }
    }
    EXPECT_GE(hung, 5) << "too few steps of the write were reached";
  }
};

TEST_F(TwoDeviceSendTest, ASendToTwoDevicesHungAtEachStepAnswersAndQueuesEachPageOnceOrTellsItUnsent) {
  const test::AnswerAtEnd answerAtEnd(share);
  HungAtEachStep();
}

class TwoDeviceSendWithoutLinksTest : public TwoDeviceSendTest {
 protected:
  TwoDeviceSendWithoutLinksTest() : TwoDeviceSendTest({true, true}) {}
};

TEST_F(TwoDeviceSendWithoutLinksTest, ASendToTwoDevicesHungAtEachStepAnswersAndQueuesEachPageOnceOrTellsItUnsent) {
  const test::AnswerAtEnd answerAtEnd(share);
  HungAtEachStep();
}


// The schedule on the master's share holds device 41 in every event
// (inactive, so that none fires by itself).
class TestEventOnHungShareTest : public HungShareJourneyTest {
 protected:
  void BeforeStart() override {
    HungShareJourneyTest::BeforeStart();
    std::string bytes;
    for (size_t i = 0; i < kScheduledEventCount; ++i) {
      ScheduledEventRecord r = DefaultScheduledEvent(i);
      r.DeviceID = "0041";
      r.Active = "N";
      const auto b = r.ToBytes().bytes();
      bytes.append(b.begin(), b.end());
    }
    test::WriteText(share.source() + "/System/PPM_Events.DBS", bytes);
  }
};

// Test Event on this standby while the share hangs in the write of the test
// page (its device read): the press answers within the bound and says that
// the page may still be queued, never that it could not be; once the share
// answers, the page is in the master's inbox once and the log says it was
// queued after all.
TEST_F(TestEventOnHungShareTest, ATestEventTheShareHoldsUpIsToldMayStillBeQueuedAndArrivesOnce) {
  const test::AnswerAtEnd answerAtEnd(share);
  const std::chrono::milliseconds bound(1500);
  FolderLookLimit() = bound;
  const std::string logFile = programDir.file(gAppName + ".log");
  ClickMenu(form, "Event Triggers", "Scheduled Events");
  QWidget* list = WindowNamed("ZT_PPM_MessagesScheduledEvents");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(test::WaitActive(list));
  auto* rows = list->findChild<QTreeWidget*>();
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(RunUntil([&] { return rows->topLevelItemCount() > 0; }, 10s));
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->topLevelItem(0)).center());
  ASSERT_NE(rows->currentItem(), nullptr);
  const size_t logBefore = test::ReadText(logFile).size();
  share.HangAt("create", 1);
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::string> told;
  {
    // A press held in the share (the fault) is let go, the share left hung.
    const test::Rescue rescue(share, false);
    told = Pressed([&] { QTest::mouseClick(Find<QPushButton>(list, "cmdTest"), Qt::LeftButton); }, list);
  }
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, 2 * bound + test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_TRUE(share.Hung()) << "the write did not reach the share";
  ASSERT_EQ(told.size(), 1u) << (told.empty() ? std::string("no message") : told.back());
  EXPECT_EQ(told[0].rfind("The test message for device 0041 may still be queued", 0), 0u) << told[0];
  share.Answer();
  const auto inbox41 = [&] {
    size_t n = 0;
    for (const std::string& name : files::ListFiles(share.source() + "/MsgQueue")) n += name.rfind("0041", 0) == 0;
    return n;
  };
  EXPECT_TRUE(RunUntil(
      [&] { return test::ReadText(logFile).find("was queued after all", logBefore) != std::string::npos; }, 20s))
      << test::ReadText(logFile).substr(logBefore);
  EXPECT_EQ(inbox41(), 1u);
  CloseByToolButton(list, "cmdClose");
}

// The master at the other end of a share: each queue file that comes into
// its inbox (a name that is not hidden) is taken at once, as its distributor
// takes it (read whole, then removed), on a thread of its own woken by the
// inbox's changes, and counted by device.
class MasterTakingPages {
 public:
  explicit MasterTakingPages(const std::string& inbox) : inbox_(inbox), fd_(::inotify_init1(IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, inbox_.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    thread_ = std::thread([this] { Run(); });
  }
  ~MasterTakingPages() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  MasterTakingPages(const MasterTakingPages&) = delete;
  MasterTakingPages& operator=(const MasterTakingPages&) = delete;
  // The pages taken, by device.
  std::map<std::string, int> Taken() const {
    std::lock_guard<std::mutex> lock(m_);
    return taken_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char events[4096];
        if (::read(fd_, events, sizeof events) < 0) continue;
      }
      for (const std::string& name : files::ListFiles(inbox_)) {
        if (name[0] == '.') continue;
        const std::string path = inbox_ + "/" + name;
        struct stat st;
        // A claim (no permissions) is not a page yet.
        if (::lstat(path.c_str(), &st) != 0 || files::IsPlacementClaim(st)) continue;
        test::ReadText(path);
        if (::unlink(path.c_str()) != 0) continue;
        std::lock_guard<std::mutex> lock(m_);
        ++taken_[name.substr(0, 4)];
      }
    }
  }
  const std::string inbox_;
  const int fd_;
  std::atomic<bool> stop_{false};
  mutable std::mutex m_;
  std::map<std::string, int> taken_;
  std::thread thread_;
};

// Pagers sent to without a confirmation, in the master's device file on a
// share that answers every call after a while (as a share over a slow
// network does) and renames no file without replacing, so that each page is
// named by a hard link; the master takes each page as it comes, often before
// the share has answered the link that named it. How slowly the share
// answers each call, and how many pagers are sent to: at 0.3 s a call the
// device file's reads alone take most of the bound, and every page takes
// some 15 s to be written and named, so two pages show what twenty would.
struct Slowness {
  std::chrono::milliseconds call;
  int devices;
};
void PrintTo(const Slowness& s, std::ostream* os) { *os << s.call.count() << " ms a call, " << s.devices << " devices"; }
class SlowShareSendTest : public HungShareJourneyTest, public testing::WithParamInterface<Slowness> {
 protected:
  // The share turns slow once the standby has started over it (the start
  // over a slow share is not what is looked at here).
  SlowShareSendTest() : HungShareJourneyTest({false, true}) {}
  static std::string Id(int i) { return "00" + std::to_string(50 + i); }
  const int kDevices = GetParam().devices;
  void BeforeStart() override {
    HungShareJourneyTest::BeforeStart();
    const std::string keep = gDatabasePath;
    gDatabasePath = share.source();
    for (int i = 0; i < kDevices; ++i) {
      DeviceRecord d = EditorPager(50 + i, "Bed " + std::to_string(i));
      d.CustomizeAllowed = "N";
      EXPECT_TRUE(WriteDeviceRecord(d, 50 + i));
    }
    gDatabasePath = keep;
  }
};

// All selected and Send pressed: the press gives the window's thread back
// within one bound, the devices' reads and the write going on beside it
// with their progress on the status line; each page is queued and taken by
// the master once, none is told not sent, one told as may still be queued
// is told "was queued after all" once the write has returned, no message
// speaks of a missing recording, and nothing of the write is left in the
// inbox.
TEST_P(SlowShareSendTest, ASendTellsEachPageAsItEndedUpAndGivesTheWindowBackWithinOneBound) {
  const test::AnswerAtEnd answerAtEnd(share);
  ASSERT_TRUE(RunUntil([&] { return form->deviceModel()->rowCount() > kDevices; }, 60s));
  share.AnswerAfter(GetParam().call);
  const std::chrono::milliseconds bound = kFolderLookLimit;
  FolderLookLimit() = bound;
  const std::string logFile = programDir.file(gAppName + ".log");
  const std::string inbox = share.source() + "/MsgQueue";
  const MasterTakingPages master(inbox);
  QTableView* list = form->deviceList();
  Activate(list);
  Qt::KeyboardModifiers with = {};
  for (int i = 0; i < kDevices; ++i) {
    int row = -1;
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      if (form->deviceModel()->row(r).deviceID == Id(i)) row = r;
    ASSERT_GE(row, 0) << Id(i);
    const QModelIndex at = form->deviceModel()->index(row, 0);
    list->scrollTo(at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, with, list->visualRect(at).center());
    with = Qt::ControlModifier;
  }
  ASSERT_EQ(list->selectionModel()->selectedRows().size(), kDevices);
  const size_t logBefore = test::ReadText(logFile).size();
  const size_t toldBefore = hand.seen.size();
  // What the status line shows from the Send on.
  std::vector<std::string> lines;
  const auto show = statusLine().show;
  statusLine().show = [&lines, show](const std::string& text, bool error) {
    lines.push_back(text);
    if (show) show(text, error);
  };
  const auto began = std::chrono::steady_clock::now();
  QTest::mouseClick(form->commandButton(Command::SendAlert), Qt::LeftButton);
  const auto took = std::chrono::steady_clock::now() - began;
  // (The whole Send on the window's thread would hold it for the pages'
  // writes: some 15 s a page at 0.3 s a call, some 2.5 s at 50 ms.)
  EXPECT_LT(took, bound + test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // What the log told of device id's page.
  const auto toldOf = [](const std::string& log, const std::string& id, const std::string& text) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.find("device " + id + " from PN000") != std::string::npos && line.find(text) != std::string::npos)
        return true;
    return false;
  };
  // Every page ends up taken by the master or told not sent, one told as
  // may still be queued is told again as it ended up, and the write leaves
  // nothing behind. Meanwhile the status line shows how far the write is.
  const auto settled = [&] {
    const std::string log = test::ReadText(logFile).substr(logBefore);
    const std::map<std::string, int> taken = master.Taken();
    for (int i = 0; i < kDevices; ++i) {
      if (!taken.count(Id(i)) && !ToldUnsent(log, Id(i))) return false;
      if (toldOf(log, Id(i), "may still be queued") && !toldOf(log, Id(i), " after all")) return false;
    }
    return files::ListFiles(inbox).empty() && !WindowHeld(form);
  };
  EXPECT_TRUE(RunUntil(settled, 400s));
  const std::string log = test::ReadText(logFile).substr(logBefore);
  const std::map<std::string, int> taken = master.Taken();
  for (int i = 0; i < kDevices; ++i) {
    SCOPED_TRACE(Id(i));
    const auto it = taken.find(Id(i));
    EXPECT_EQ(it == taken.end() ? 0 : it->second, 1) << log;
    EXPECT_FALSE(ToldUnsent(log, Id(i))) << log;
    if (toldOf(log, Id(i), "may still be queued")) {
      EXPECT_TRUE(toldOf(log, Id(i), "was queued after all")) << log;
    }
  }
  // The pages here take longer than the bound to be named: the write went
  // on beside the window, said how far it was, and then that it had ended.
  statusLine().show = show;
  const auto shown = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(shown(" of " + std::to_string(kDevices) + " alert(s) named in " + share.path())) << testing::PrintToString(lines);
  EXPECT_TRUE(shown("The Send that went on beside has ended: " + std::to_string(kDevices) + " alert(s) queued."))
      << testing::PrintToString(lines);
  EXPECT_EQ(files::ListFiles(inbox), std::vector<std::string>()) << "left in the inbox";
  for (size_t k = toldBefore; k < hand.seen.size(); ++k)
    EXPECT_EQ(hand.seen[k].find("Voice message for Device ID"), std::string::npos) << hand.seen[k];
}

INSTANTIATE_TEST_SUITE_P(AnsweringAfter, SlowShareSendTest,
                         testing::Values(Slowness{50ms, 20}, Slowness{300ms, 2}),
                         [](const testing::TestParamInfo<Slowness>& info) {
                           return std::to_string(info.param.call.count()) + "ms";
                         });

}  // namespace
}  // namespace orv::test

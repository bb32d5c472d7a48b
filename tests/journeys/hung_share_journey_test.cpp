// A standby of a hot-standby pair whose data folder is the master's share,
// walked by a user while the share hangs (a FUSE file system whose every
// call waits, as on a hung NFS or SMB mount): every window's action on the
// folder answers within the bound with a message that names the folder, no
// call of the window's thread goes into the share, and the supervision goes
// on meanwhile. Where this machine cannot mount a FUSE share the test skips
// and says why.
#include <unistd.h>

#include <QTabWidget>
#include <algorithm>
#include <filesystem>
#include <iterator>

#include "app/hanging_share.h"
#include "core/folder_probe.h"
#include "core/settings.h"
#include "journeys/journey_fixture.h"
#include "support/device_records.h"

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
    EXPECT_TRUE(WriteDeviceRecord(Ward41(), 41));
    gDatabasePath = keep;
    test::WriteText(share.source() + "/Mode.txt", "1\r\n");
    for (const char* sub : {"", "/MsgQueue"}) files::MakeDirs(data + sub);
    test::WriteText(data + "/Mode.txt", "2\r\n");
    // This standby's folder is the Secondary Path, which Backup Now fills
    // from the data folder.
    test::WriteText(data + "/Devices.DBS", "");
    const std::string program = gProgramFolder;
    SetDefaultSettings();
    gSystemSettings.Master = false;
    gSystemSettings.Folder = share.path();
    gSystemSettings.RemoteFolder = data;
    gSystemSettings.AdminDevice = 5;
    gSystemSettings.ShowHelpMessage = false;
    EXPECT_TRUE(SaveSystemSettings());
    gSystemSettings = SystemSettings{};
    gProgramFolder = program;
  }

  // Device 41 as the master's device file holds it: in groups 01 and 02,
  // with a comment, active and open to change.
  static DeviceRecord Ward41() {
    DeviceRecord d = EditorPager(41, "Ward 41");
    d.Group1 = "01";
    d.Group2 = "02";
    d.Comments = "Night shift";
    return d;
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

  // Runs act, which shows a message; answers how long it took until the
  // message showed, and that message.
  std::pair<std::chrono::milliseconds, std::string> Answered(const std::function<void()>& act) {
    const size_t before = hand.seen.size();
    std::chrono::steady_clock::time_point shown{};
    hand.onShown = [&](QWidget*) { shown = std::chrono::steady_clock::now(); };
    const auto began = std::chrono::steady_clock::now();
    act();
    EXPECT_TRUE(RunUntil([&] { return hand.seen.size() > before; }, 30s));
    hand.onShown = nullptr;
    if (hand.seen.size() <= before) return {std::chrono::milliseconds::max(), std::string()};
    return {std::chrono::duration_cast<std::chrono::milliseconds>(shown - began), hand.seen[before]};
  }

  test::HangingShare share;
};

// Configure's Save (with the administrator's device to check) and Backup
// Now, Serial Port Settings, the device editor, the Send of a page and the
// Device Database Report, each while the share hangs: each answers within the
// bound (the first pays it, the others, the folder known not to answer, at
// once), its message names the share and says that it does not answer, no
// page was written anywhere, and the window's thread made no call into the
// share. Meanwhile the supervision, on its own timer, finds the master's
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
  EXPECT_LT(save.first, 2 * bound) << save.first.count() << " ms";
  EXPECT_NE(save.second.find(notAnswering), std::string::npos) << save.second;
  EXPECT_TRUE(dialog->isVisible()) << "a refused Save keeps the dialog open";
  // Backup Now copies the data folder's files (read from the share) into
  // the Secondary Path, this standby's own folder.
  auto* tabs = Find<QTabWidget>(dialog, "tabConfigure");
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
  const auto backup = Answered([&] { QTest::mouseClick(Find<QPushButton>(dialog, "cmdBackup"), Qt::LeftButton); });
  EXPECT_LT(backup.first, bound) << backup.first.count() << " ms";
  EXPECT_NE(backup.second.find(notAnswering), std::string::npos) << backup.second;
  EXPECT_EQ(test::ReadText(data + "/Devices.DBS"), "") << "the Secondary Path's copy changed";
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));

  const auto ports = Answered([&] { ClickMenuPath(form, {"Setup", "System Configuration", "Serial Port Settings"}); });
  EXPECT_LT(ports.first, bound) << ports.first.count() << " ms";
  EXPECT_NE(ports.second.find(notAnswering), std::string::npos) << ports.second;
  EXPECT_EQ(ShownWindow("ZT_GEN_SetupCOM"), nullptr) << "the list opened on a table it could not read";
  ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));

  const auto editor = Answered([&] { OnFirstDevice(Command::EditDevice); });
  EXPECT_LT(editor.first, bound) << editor.first.count() << " ms";
  EXPECT_NE(editor.second.find(notAnswering), std::string::npos) << editor.second;
  EXPECT_EQ(ShownWindow("ZT_GEN_UserAdd"), nullptr) << "the editor opened on a record it could not read";
  ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));

  // The administrator's device chosen in the list, Send pressed: its record
  // cannot be read, so nothing is confirmed or queued, and the user is told.
  const auto send = Answered([&] { OnFirstDevice(Command::SendAlert); });
  EXPECT_LT(send.first, bound) << send.first.count() << " ms";
  EXPECT_NE(send.second.find(notAnswering), std::string::npos) << send.second;
  ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "ZT_GEN_ConfirmAlert" && w->isVisible()) << "a device was confirmed";

  ClickMenu(form, "Reports", "Device Database Report");
  QWidget* report = WindowNamed("ZT_REP_GEN_PagerDB");
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(test::WaitActive(report));
  const auto printed = Answered([&] { ClickToolButton(report, "cmdPreview"); });
  EXPECT_LT(printed.first, bound) << printed.first.count() << " ms";
  EXPECT_NE(printed.second.find(notAnswering), std::string::npos) << printed.second;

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
// description and saves: record 41 changes in that field alone, its groups,
// comment, flags and settings as they were. (A user who found an editor open
// after the refusal types into that one.)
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
    return !QApplication::activeModalWidget() && (form->isEnabled() || ShownWindow("ZT_GEN_UserAdd"));
  }, 30s));
  QPointer<QWidget> editor = ShownWindow("ZT_GEN_UserAdd");
  EXPECT_EQ(editor, nullptr) << "an editor opened on a record that was not read";
  const std::vector<std::string> messages(hand.seen.begin() + static_cast<std::ptrdiff_t>(told), hand.seen.end());
  EXPECT_EQ(messages.size(), 1u) << "one press, one message; the last: " << (messages.empty() ? "" : messages.back());
  const std::string first = messages.empty() ? std::string() : messages.front();
  EXPECT_NE(first.find("The folder " + share.path() + " does not answer"), std::string::npos) << first;

  share.Answer();
  if (!editor) {
    OnDevice("0041", Command::EditDevice);
    editor = WindowNamed("ZT_GEN_UserAdd");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Find<QLineEdit>(editor, "txtDescription")->text(), "Ward 41");
    EXPECT_EQ(Find<QLineEdit>(editor, "txtComments")->text(), "Night shift");
  }
  ASSERT_TRUE(test::WaitActive(editor));
  ClickAndType(Find<QLineEdit>(editor, "txtDescription"), "Ward 41 East");
  QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return editor.isNull() || !editor->isVisible(); }, 10s))
      << (hand.seen.empty() ? std::string() : hand.seen.back());

  DeviceRecord expected = DeviceRecord::FromBytes(reinterpret_cast<const uint8_t*>(before.data()), before.size());
  expected.UserName = "Ward 41 East";
  const std::string after = Record41();
  const RecordBuffer wanted = expected.ToBytes();
  EXPECT_EQ(after, std::string(wanted.bytes().begin(), wanted.bytes().end()));
  const DeviceRecord stored = DeviceRecord::FromBytes(reinterpret_cast<const uint8_t*>(after.data()), after.size());
  EXPECT_EQ(stored.Group1 + stored.Group2, "0102");
  EXPECT_EQ(stored.Comments.substr(0, 11), "Night shift");
  EXPECT_EQ(stored.Active + stored.CustomizeAllowed, "YY");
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
    ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));
  }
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
  ASSERT_TRUE(RunUntil([&] { return (confirm.isNull() || !confirm->isVisible()) && form->isEnabled(); }, 10s))
      << (hand.seen.empty() ? std::string() : hand.seen.back());
  EXPECT_EQ(hand.seen.size(), told) << hand.seen.back();
  std::vector<std::string> queued;
  for (const std::string& name : files::ListFiles(share.source() + "/MsgQueue"))
    queued.push_back(name.substr(0, 4) + " " + test::ReadText(share.source() + "/MsgQueue/" + name));
  ASSERT_EQ(queued.size(), 1u) << testing::PrintToString(queued);
  EXPECT_EQ(queued[0].rfind("0041 Call the desk", 0), 0u) << queued[0];
  EXPECT_TRUE(files::ListFiles(data + "/MsgQueue").empty());
}

}  // namespace
}  // namespace orv::test

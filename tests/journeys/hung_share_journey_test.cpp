// A standby of a hot-standby pair whose data folder is the master's share,
// walked by a user while the share hangs (a FUSE file system whose every
// call waits, as on a hung NFS or SMB mount): every window's action on the
// folder answers within the bound with a message that names the folder, and
// no call of the window's thread goes into the share. Where this machine
// cannot mount a FUSE share the test skips and says why.
#include <unistd.h>

#include "app/hanging_share.h"
#include "core/folder_probe.h"
#include "core/settings.h"
#include "journeys/journey_fixture.h"
#include "support/device_records.h"

namespace orv::test {
namespace {

class HungShareJourneyTest : public JourneyTest {
 protected:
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
    gDatabasePath = keep;
    test::WriteText(share.source() + "/Mode.txt", "1\r\n");
    for (const char* sub : {"", "/MsgQueue"}) files::MakeDirs(data + sub);
    test::WriteText(data + "/Mode.txt", "2\r\n");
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

// Configure's Save (with the administrator's device to check), Serial Port
// Settings, the device editor and the Device Database Report, each while the
// share hangs: each answers within the bound (the first pays it, the others,
// the folder known not to answer, at once), its message names the share and
// says that it does not answer, and the window's thread made no call into
// the share.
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
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));

  const auto ports = Answered([&] { ClickMenuPath(form, {"Setup", "System Configuration", "Serial Port Settings"}); });
  EXPECT_LT(ports.first, bound) << ports.first.count() << " ms";
  EXPECT_NE(ports.second.find(notAnswering), std::string::npos) << ports.second;
  if (QWidget* list = WindowNamed("ZT_GEN_SetupCOM")) list->close();
  ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));

  const auto editor = Answered([&] { OnFirstDevice(Command::EditDevice); });
  EXPECT_LT(editor.first, bound) << editor.first.count() << " ms";
  EXPECT_NE(editor.second.find(notAnswering), std::string::npos) << editor.second;
  if (QWidget* e = WindowNamed("ZT_GEN_UserAdd")) e->close();
  ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));

  ClickMenu(form, "Reports", "Device Database Report");
  QWidget* report = WindowNamed("ZT_REP_GEN_PagerDB");
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(test::WaitActive(report));
  const auto printed = Answered([&] { ClickToolButton(report, "cmdPreview"); });
  EXPECT_LT(printed.first, bound) << printed.first.count() << " ms";
  EXPECT_NE(printed.second.find(notAnswering), std::string::npos) << printed.second;

  share.Answer();
  // Every call that came into the share while it hung is known by now: none
  // came from the window's thread (the process's own).
  EXPECT_FALSE(share.HeldCalls().empty()) << "the share was not asked";
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
}

}  // namespace
}  // namespace orv::test

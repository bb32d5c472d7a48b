#include "core/startup.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/timers.h"
#include "support/test_support.h"

namespace orv {
namespace {

class StartupTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    gTickTimerID = gPortTimerID = gQueueTimerID = gScheduleTimerID = gNetworkAlertTimerID = gSupervisionTimerID = 0;
    startupHooks() = StartupHooks{};
    startupHooks().loadMainForm = [this] { ++formsLoaded; };
  }
  void TearDown() override {
    StopTickTimer();
    StopNetworkAlertTimer();
    startupHooks() = StartupHooks{};
    gSystemSettings = SystemSettings{};
    gDatabasePath.clear();
    gSecondaryPath.clear();
    test::RuntimeTest::TearDown();
  }
  int formsLoaded = 0;
};

TEST_F(StartupTest, OneCopyPerProgramFolder) {
  test::TempDir other;
  InstanceLock first, second, elsewhere;
  EXPECT_TRUE(first.Acquire(programDir.path()));
  EXPECT_FALSE(second.Acquire(programDir.path()));
  EXPECT_TRUE(elsewhere.Acquire(other.path()));
  first.Release();
  EXPECT_TRUE(second.Acquire(programDir.path()));
  EXPECT_TRUE(files::Exists(programDir.file("Orvanta-Server.lock")));
}

TEST_F(StartupTest, SecondCopyIsRefusedBeforeAnythingStarts) {
  InstanceLock running;
  ASSERT_TRUE(running.Acquire(programDir.path()));
  InstanceLock mine;
  EXPECT_EQ(Main(mine), StartResult::AlreadyRunning);
  ASSERT_EQ(sim.messages.size(), 1u);
  const MessageRequest& m = sim.messages[0];
  EXPECT_EQ(m.prompt,
            "Orvanta is already active. Right click the Orvanta icon on the taskbar to display the options menu.");
  EXPECT_EQ(m.buttons, 0);
  EXPECT_EQ(m.defaultButton, 0);
  EXPECT_EQ(m.icon, kIconCritical);
  EXPECT_EQ(m.caption, "");
  EXPECT_FALSE(m.timeOutOn);
  EXPECT_EQ(formsLoaded, 0);
  EXPECT_EQ(sim.runningTimers(), 0u);
  EXPECT_FALSE(files::Exists(programDir.file("Server Settings.cfg")));
  EXPECT_FALSE(mine.held());
}

TEST_F(StartupTest, StartRunsTheSequence) {
  std::vector<std::string> order;
  startupHooks().initialiseState = [&] { order.push_back("state"); };
  startupHooks().openReportConnection = [&] {
    order.push_back(files::Exists(programDir.file("Server Settings.cfg")) ? "reports after settings" : "reports");
  };
  startupHooks().loadMainForm = [&] {
    order.push_back(sim.timerRunning(gTickTimerID) ? "form after tick" : "form");
  };
  InstanceLock lock;
  EXPECT_EQ(Main(lock), StartResult::Started);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(order, (std::vector<std::string>{"state", "reports after settings", "form after tick"}));
  EXPECT_EQ(sim.timerInterval(gTickTimerID), 50);
  EXPECT_EQ(gUserTag, " [" + GetNetworkUserName() + "]");
  EXPECT_NE(GetNetworkUserName(), "");
  EXPECT_EQ(gHelpFile, programDir.file("Orvanta.hlp"));
  EXPECT_FALSE(gDetectDeviceMode);
  // The data folder defaults to the program folder; without Devices.DBS the
  // system is not configured.
  EXPECT_EQ(gDatabasePath, programDir.path());
  EXPECT_FALSE(gDatabaseExists);
  EXPECT_TRUE(files::Exists(programDir.file("Orvanta-Server.ini")));
  EXPECT_FALSE(sim.timerRunning(gNetworkAlertTimerID));
}

TEST_F(StartupTest, NetworkAlertTimerFollowsTheSettings) {
  SetDefaultSettings();
  gSystemSettings.Valid = true;
  gSystemSettings.NetworkAlertMonitoringActive = true;
  gSystemSettings.NetworkAlertMonitoringTime = 999;
  ASSERT_TRUE(SaveSystemSettings());
  InstanceLock lock;
  ASSERT_EQ(Main(lock), StartResult::Started);
  EXPECT_EQ(sim.timerInterval(gNetworkAlertTimerID), 999000);
}

TEST(StartupNamesTest, ProductTitleEndsWithABlank) {
  EXPECT_EQ(GetProductTitle(true), "Orvanta Server ");
  EXPECT_EQ(GetProductTitle(false), GetProductTitle(true));
}

}  // namespace
}  // namespace orv

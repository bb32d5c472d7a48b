/*
 * Checks how a server copy starts: the lock that allows one copy per program folder, the refusal
 * of a second copy, the order of the start-up steps and the timers left running afterwards. Main
 * takes an InstanceLock from its caller and returns a StartResult; the StartupTest fixture
 * replaces the main form with a counter, and the tests read messages and timers back from sim.
 * Hooks and settings are process-wide, so a test sets them before it calls Main. One case runs in
 * a forked child, because the rights it gives up must stay with the test process.
 */
#include "core/startup.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/vb.h"
#include "support/test_support.h"

namespace orv {
namespace {

class StartupTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    // Stands in for the main form, so a test can tell whether the start got as far as loading it.
    startupHooks().loadMainForm = [this] { ++formsLoaded; };
  }
  void TearDown() override {
    // The timers a start may leave running are stopped before the base fixture is taken down.
    StopTickTimer();
    StopNetworkAlertTimer();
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
  // The object that was refused can try again: a failed Acquire leaves it usable once the holder
  // lets go.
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
  // No timer and no settings file: the lock is tried before the steps that would create them.
  EXPECT_EQ(sim.runningTimers(), 0u);
  EXPECT_FALSE(files::Exists(programDir.file("Server Settings.cfg")));
  EXPECT_FALSE(mine.held());
}

// Takes from this process the right to raise its priority (a root test run
// has it); false when the capabilities cannot be changed.
bool DropRightToRaisePriority() {
  if (::setpriority(PRIO_PROCESS, 0, 0) != 0) return false;
  struct rlimit none {0, 0};
  // Without CAP_SYS_NICE, Linux lets a process lower its nice value no further than 20 minus this
  // limit; a limit of 0 leaves no room for a raise.
  if (::setrlimit(RLIMIT_NICE, &none) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 spreads 64 capability bits over two 32-bit entries; CAP_SYS_NICE is 23, so bit 23 of
  // entry 0 is cleared below.
  __user_cap_data_struct caps[2]{};
  if (::syscall(SYS_capget, &header, caps) != 0) return false;
  caps[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  caps[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
  return ::syscall(SYS_capset, &header, caps) == 0;
}

// Without the right to a higher priority, the refused copy still writes no
// log entry; a copy that runs logs the failure and starts anyway.
TEST_F(StartupTest, PriorityFailureIsLoggedOnlyByACopyThatRuns) {
  std::string log = programDir.file("Orvanta-Server.log");
  // The child ends through _exit, so it runs neither the fixture's teardown nor the remaining
  // tests. Its exit code names the outcome: 10 when the priority cannot be withheld, 11 to 15 for
  // the checks in their order.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!DropRightToRaisePriority()) ::_exit(10);
    try {
      ChangePriority();
      ::_exit(10);  // still permitted: nothing to test here
    } catch (const vb::VbException&) {
    }
    InstanceLock running, refused, mine;
    if (!running.Acquire(programDir.path())) ::_exit(11);
    if (Main(refused) != StartResult::AlreadyRunning) ::_exit(12);
    if (files::Exists(log)) ::_exit(13);
    running.Release();
    if (Main(mine) != StartResult::Started) ::_exit(14);
    std::string text = test::ReadText(log);
    if (text.find("ChangePriority") == std::string::npos || text.find("Unable To open the source process") == std::string::npos)
      ::_exit(15);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "the priority cannot be withheld from this process";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at check " << WEXITSTATUS(status);
}

TEST_F(StartupTest, StartRunsTheSequence) {
  std::vector<std::string> order;
  startupHooks().initialiseState = [&] { order.push_back("state"); };
  startupHooks().openReportConnection = [&] {
    // The label records whether the settings file was already there when this step ran; the form
    // step does the same with the tick timer.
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
  EXPECT_TRUE(LeftoverRemovalUnderWay()) << "the start-up starts no removal of leftover temporaries";
}

TEST_F(StartupTest, NetworkAlertTimerFollowsTheSettings) {
  SetDefaultSettings();
  gSystemSettings.Valid = true;
  gSystemSettings.NetworkAlertMonitoringActive = true;
  gSystemSettings.NetworkAlertMonitoringTime = 999;
  ASSERT_TRUE(SaveSystemSettings());
  InstanceLock lock;
  ASSERT_EQ(Main(lock), StartResult::Started);
  // The setting is multiplied by 1000 for the timer: 999 gives 999000.
  EXPECT_EQ(sim.timerInterval(gNetworkAlertTimerID), 999000);
}

TEST(StartupNamesTest, ProductTitleEndsWithABlank) {
  EXPECT_EQ(GetProductTitle(true), "Orvanta Server ");
  EXPECT_EQ(GetProductTitle(false), GetProductTitle(true));
}

}  // namespace
}  // namespace orv

#include "console/menus.h"

#include <gtest/gtest.h>

#include "console/lifecycle.h"
#include "console/status_line.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/timers.h"
#include "support/test_support.h"

namespace orv {
namespace {

using MenusTest = test::RuntimeTest;

TEST_F(MenusTest, RulesFollowConfigurationAndAdministrator) {
  using C = Command;
  struct Case {
    Command c;
    // enabled for (unconfigured, logged out), (unconfigured, in), (configured, out), (configured, in)
    bool e[4];
    bool visible;
  };
  const Case cases[] = {
      {C::Hide, {1, 1, 1, 1}, true},
      {C::Exit, {1, 1, 1, 1}, true},
      {C::AdminLogin, {1, 0, 1, 0}, true},
      {C::AdminLogout, {0, 1, 0, 1}, true},
      {C::Configure, {0, 1, 0, 1}, true},
      {C::EmailForwarding, {0, 0, 1, 1}, true},
      {C::SystemConfiguration, {0, 0, 0, 1}, true},
      {C::SerialPortSettings, {1, 1, 1, 1}, true},
      {C::MeetMeLineSettings, {1, 1, 1, 1}, false},
      {C::TXCoverageTest, {1, 1, 1, 1}, true},
      {C::AlphaPhoneMessages, {0, 0, 0, 1}, true},
      {C::PreProgrammedText, {0, 0, 0, 1}, true},
      {C::ScheduledEvents, {0, 0, 0, 1}, true},
      {C::DeviceDatabaseProgrammer, {0, 0, 0, 1}, true},
      {C::SystemMonitor, {0, 0, 1, 1}, true},
      {C::EnunciatorPanel, {0, 0, 1, 1}, false},
      {C::PagerDatabaseConversion, {0, 0, 0, 1}, false},
      {C::ActivityReport, {0, 0, 1, 1}, true},
      {C::RebuildReportsArchive, {0, 0, 1, 1}, true},
      {C::HelpTopics, {1, 1, 1, 1}, true},
      {C::AddDevice, {0, 0, 0, 1}, true},
      {C::ShowHiddenDevices, {0, 0, 0, 1}, true},
      {C::RefreshDevices, {0, 0, 1, 1}, true},
      {C::SendAlert, {0, 0, 1, 1}, true},
  };
  for (const Case& k : cases) {
    for (int i = 0; i < 4; ++i) {
      CommandState s = CommandRule(k.c, i >= 2, i % 2 == 1);
      EXPECT_EQ(s.enabled, k.e[i]) << static_cast<int>(k.c) << " case " << i;
      EXPECT_EQ(s.visible, k.visible) << static_cast<int>(k.c);
    }
  }
  // A window not yet built stays disabled whatever the rule says, until its
  // opener is registered.
  EXPECT_FALSE(CommandStateNow(C::SystemMonitor, true, true).enabled);
  RegisterCommand(C::SystemMonitor, [] {});
  EXPECT_TRUE(CommandStateNow(C::SystemMonitor, true, true).enabled);
  EXPECT_FALSE(CommandStateNow(C::SystemMonitor, false, true).enabled);
  EXPECT_TRUE(CommandStateNow(C::DeleteDevice, true, true).enabled);
}

TEST_F(MenusTest, ConfigurePausesTheMasterAndRefusesWhileACardSendsVoice) {
  int opened = 0;
  RegisterCommand(Command::Configure, [&] { ++opened; });
  std::vector<std::pair<std::string, bool>> status;
  statusLine().show = [&](const std::string& t, bool e) { status.push_back({t, e}); };
  statusLine().visible = [] { return true; };

  // Master with a voice message on a card: refused with two beeps.
  gIsMasterServer = true;
  gTickCount = 0;
  EXPECT_FALSE(RunConfigure([] { return true; }));
  EXPECT_EQ(opened, 0);
  // The beeps and blinks go on after the call, paced by the ticks.
  sim.advance(std::chrono::seconds(3));
  EXPECT_EQ(sim.beeps, 2);
  EXPECT_EQ(status.front(),
            std::make_pair(std::string("System is processing a Voice message. Please try again within few seconds."), true));
  EXPECT_EQ(status.back().first, "");  // an error blinks and leaves the line empty

  // Master: the postponement notice, then the window (which holds the pause).
  EXPECT_TRUE(RunConfigure([] { return false; }));
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please note: All messaging activity is postponed until Configure screen is closed.");
  EXPECT_EQ(sim.messages[0].icon, kIconExclamation);

  // Standby: no notice, no wait for a card.
  gIsMasterServer = false;
  EXPECT_TRUE(RunConfigure([] { return true; }));
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(sim.messages.size(), 1u);
}

TEST_F(MenusTest, ReportStatusBlinksOnlyWhileTheWindowIsVisible) {
  std::vector<std::pair<std::string, bool>> shown;
  statusLine().show = [&](const std::string& t, bool e) { shown.push_back({t, e}); };
  bool visible = false;
  statusLine().visible = [&] { return visible; };

  ReportStatus("Database not found.", true);
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{{"Database not found.", true}}));
  EXPECT_EQ(StatusText(), "Database not found.");
  EXPECT_EQ(sim.beeps, 0);

  visible = true;
  shown.clear();
  gTickTimerID = 0;
  StartTickTimer(50);
  auto start = sim.steadyNow();
  ReportStatus("Database not found.", true);
  // The call returns at the first beep: the blinks are paced by the ticks,
  // never by a wait inside the caller's pass.
  EXPECT_EQ(sim.steadyNow(), start);
  EXPECT_EQ(sim.beeps, 1);
  EXPECT_EQ(StatusText(), "Database not found.");
  // 0.75 s shown and 0.5 s blank per beep.
  sim.advance(std::chrono::milliseconds(3 * 1250 - 100));
  EXPECT_LT(shown.size(), 7u);
  sim.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(sim.beeps, 3);
  EXPECT_EQ(shown.size(), 7u);  // the text, then shown and blanked once per beep
  EXPECT_EQ(StatusText(), "");
  EXPECT_TRUE(StatusIsError());

  shown.clear();
  ReportStatus("Select device to access...");
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{{"Select device to access...", false}}));
  EXPECT_EQ(sim.beeps, 3);

  // A newer message ends the blinks of the one before it.
  ReportStatus("Database not found.", true);
  EXPECT_EQ(sim.beeps, 4);
  ReportStatus("Select device to access...");
  sim.advance(std::chrono::seconds(5));
  EXPECT_EQ(sim.beeps, 4);
  EXPECT_EQ(StatusText(), "Select device to access...");
  StopTickTimer();
}

// The help comes with the program: the Help menu's download item and the
// start-up notice say that Ok opens the help here, and promise no browser and
// no download.
TEST_F(MenusTest, HelpDownloadItemSaysItOpensTheLocalHelp) {
  for (const std::string& text : {HelpDownloadQuestion(), HelpNoticeText()}) {
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("help window"), std::string::npos);
    EXPECT_EQ(text.find("browser"), std::string::npos);
    EXPECT_EQ(text.find("install the"), std::string::npos);
    EXPECT_EQ(text.find("to download"), std::string::npos);
  }
  EXPECT_NE(HelpDownloadQuestion().find("Click Ok to open the help"), std::string::npos);
  EXPECT_NE(HelpNoticeText().find("F1"), std::string::npos);
}

}  // namespace
}  // namespace orv

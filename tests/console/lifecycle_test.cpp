#include "console/lifecycle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/email.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/installation.h"
#include "core/timers.h"
#include "core/work_runner.h"
#include "outputs/pabx_voice.h"
#include "outputs/supervision_cycle.h"
#include "queue/distributor.h"
#include "queue/page_owner.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_sweep.h"
#include "queue/standby_markers.h"
#include "queue/whole_move.h"
#include "records/device.h"
#include "records/code_tables.h"
#include "records/tables.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/ended_page.h"
#include "support/smtp_server.h"
#include "support/test_support.h"
#include "support/wave_file.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class LifecycleTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gSecondaryPath = partner.path();
    gIsMasterServer = true;
    gMasterConfigured = true;
    gSystemSettings.ShowHelpMessage = false;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    lc.hooks.endProgram = [this] { ++ended; };
    lc.hooks.showWindow = [this](const std::string& t) { shownTitle = t; };
    lc.hooks.showWaitWindow = [this](const std::string& t) { waitTexts.push_back(t); };
    lc.hooks.windowPosition = [] { return std::pair<int, int>{1500, 2250}; };
  }
  void TearDown() override {
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    test::RuntimeTest::TearDown();
  }
  void Configure() {
    files::MakeDirs(data.path() + "/System");
    test::WriteText(data.file("Devices.DBS"), "");
    gDatabaseExists = true;
  }
  std::string Text(const test::TempDir& d, const char* name) { return test::ReadText(d.file(name)); }

  test::TempDir data, partner;
  ServerLifecycle lc;
  int ended = 0;
  std::string shownTitle;
  std::vector<std::string> waitTexts;
};

TEST_F(LifecycleTest, ConfiguredMasterStartsItsDevicesAndMarksItsFolder) {
  Configure();
  lc.Load();
  EXPECT_TRUE(QueueCheckEnabled());
  EXPECT_TRUE(files::Exists(data.file("Status.txt")));
  EXPECT_EQ(Text(data, "Mode.txt"), "1\r\n");
  EXPECT_FALSE(files::Exists(partner.file("Mode.txt")));
  EXPECT_EQ(shownTitle, "Orvanta Server  (Master - Active)");
  EXPECT_EQ(lc.Title(), shownTitle);
  ASSERT_EQ(waitTexts.size(), 1u);
  EXPECT_EQ(waitTexts[0], "Initializing system and loading devices. Please wait...");
  EXPECT_EQ(lc.deviceListPath(), data.path());
  EXPECT_TRUE(sim.messages.empty());
  // Timers 2 to 4 and the queue and standby timers of the window run.
  EXPECT_EQ(sim.timerInterval(gPortTimerID), 50);
  EXPECT_EQ(sim.timerInterval(gQueueTimerID), 500);
  EXPECT_EQ(sim.timerInterval(gScheduleTimerID), 10000);
  EXPECT_TRUE(lc.tmrCheckTX.running());
  EXPECT_EQ(lc.tmrCheckTX.interval(), 50);
  EXPECT_TRUE(lc.tmrSystemStatus.running());
  EXPECT_EQ(lc.tmrSystemStatus.interval(), 30000);
  EXPECT_TRUE(lc.tmrMinutes.running());
  EXPECT_FALSE(lc.tmrCoverPage.running());
  EXPECT_FALSE(lc.tmrCheckCOMPort.running());
  EXPECT_TRUE(gAdminLoggedIn);  // no password stored
  EXPECT_FALSE(lc.loading());
  // The record tables were loaded, the serial ports last.
  EXPECT_EQ(gSerialPorts.size(), static_cast<size_t>(gMaxSerialPorts));
  for (const char* f : {"System/CfgCOM.DBS", "System/CfgPABX.DBS", "System/PPM_Alarm.DBS", "System/PPM_Events.DBS"})
    EXPECT_TRUE(files::Exists(data.file(f))) << f;
}

TEST_F(LifecycleTest, ActiveMasterUpgradesOldRecordFilesBeforeTheLoadersAndAStandbyNever) {
  // A line file of 28-byte records (line number, description, priority).
  auto oldLines = [&] {
    std::string file;
    for (int k = 1; k <= gMaxPABXLines; ++k) {
      std::string rec = (k < 10 ? "0" : "") + std::to_string(k) + "Old line";
      rec.resize(27, ' ');
      file += rec + "3";
    }
    return file;
  };
  Configure();
  test::WriteText(data.file("System/CfgPABX.DBS"), oldLines());
  gIsMasterServer = false;
  lc.StartDevices(true);
  EXPECT_FALSE(files::Exists(data.file("System/CfgPABX.BAK")));

  test::WriteText(data.file("System/CfgPABX.DBS"), oldLines());
  gIsMasterServer = true;
  lc.StartDevices(true);  // also at every later start of the devices
  EXPECT_EQ(test::ReadText(data.file("System/CfgPABX.BAK")), oldLines());
  std::string now = Text(data, "System/CfgPABX.DBS");
  ASSERT_EQ(now.size(), 100u * gMaxPABXLines);
  ASSERT_EQ(gPABXLines.size(), static_cast<size_t>(gMaxPABXLines));
  EXPECT_EQ(gPABXLines[1].LineNo, "02");
  EXPECT_EQ(gPABXLines[1].LineDescription, "Old line" + std::string(17, ' '));
  EXPECT_EQ(gPABXLines[1].LineType, "1");
  EXPECT_EQ(gPABXLines[1].PagePriority, "3");
}

TEST_F(LifecycleTest, StandbyMarksOnlyItsOwnFolder) {
  Configure();
  gIsMasterServer = false;
  gMasterConfigured = false;
  lc.Load();
  EXPECT_FALSE(QueueCheckEnabled());
  EXPECT_FALSE(files::Exists(data.file("Status.txt")));
  EXPECT_FALSE(files::Exists(data.file("Mode.txt")));
  EXPECT_EQ(Text(partner, "Mode.txt"), "2\r\n");
  EXPECT_EQ(shownTitle, "Orvanta Server  (Slave - Non Active)");

  // A standby never asks; it clears the mode of its own folder.
  EXPECT_TRUE(lc.ExitApplication(false));
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(Text(partner, "Mode.txt"), "0\r\n");
  EXPECT_EQ(ended, 1);
}

// A standby takes over on the tick its master's silence sets, AutoSwitchTime
// after the master's last sign of life, however often its devices are
// started meanwhile (each Save of Configure starts them again) and wherever
// its 30 s ticks fall: Saves 22 s apart, the last one just before the bound,
// put nothing off.
TEST_F(LifecycleTest, AStandbyTakesOverWhenTheSilenceSetsWhateverStartsItsDevices) {
  Configure();
  const auto monitor = test::SerialPortRecord(1, kProtocolHotStandby).ToBytes();
  test::WriteBytes(data.file("System/CfgCOM.DBS"), std::vector<uint8_t>(monitor.data(), monitor.data() + monitor.size()));
  WriteModeFile(data.path(), kModeActiveMaster);
  gIsMasterServer = false;
  gMasterConfigured = false;
  gSystemSettings.AutoSwitch = true;
  gSystemSettings.AutoSwitchTime = 1;
  lc.Load();
  ASSERT_TRUE(gHasHotStandbyPort);
  sim.advance(7s);
  lc.MasterHeard();  // the link's last line
  std::chrono::milliseconds since{0};
  const auto at = [&](std::chrono::milliseconds t) {
    sim.advance(t - since);
    since = t;
  };
  for (auto save : {15s, 37s, 59s}) {
    at(save);
    lc.StartDevices(true);
    ASSERT_FALSE(gIsMasterServer);
  }
  at(60s);
  EXPECT_FALSE(gIsMasterServer) << "before the silence passed its minute";
  at(61s);
  EXPECT_TRUE(gIsMasterServer) << "the take-over waited for a tick the Saves set";
  EXPECT_EQ(gDatabasePath, partner.path());
}

// How often text stands in the log after offset at.
size_t Told(const std::string& log, const std::string& text, size_t at) {
  size_t n = 0;
  for (at = log.find(text, at); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// A standby whose record of a change of data folder names the active
// master's queue folder as the former one (its own from a time it was master,
// or edited by hand) leaves the master's pages where they are, the one in
// the master's output's hand among them: it keeps the record, says so once,
// and its start goes on.
TEST_F(LifecycleTest, AStandbysStartLeavesTheMastersPagesToTheMasterWhateverItsRecordSays) {
  Configure();
  test::TempDir master;
  gIsMasterServer = false;
  gMasterConfigured = false;
  const std::string q = master.path() + "/MsgQueue", own = partner.path() + "/MsgQueue";
  files::MakeDirs(q + "/TNPP");
  files::MakeDirs(own);
  WriteModeFile(master.path(), kModeActiveMaster);
  test::WriteText(q + "/001200001_PN000.NP5", "inbox\r\n");
  test::WriteText(q + "/TNPP/.InHand.001200002_PN000.NP5", "in hand\r\n");
  const std::string record = programDir.file("DataFolderMove.txt"), entry = "Move\t" + q + "\t" + own + "\n";
  test::WriteText(record, entry);
  lc.Load();
  EXPECT_EQ(test::ReadText(q + "/001200001_PN000.NP5"), "inbox\r\n");
  EXPECT_EQ(test::ReadText(q + "/TNPP/.InHand.001200002_PN000.NP5"), "in hand\r\n");
  EXPECT_TRUE(files::ListFiles(own).empty());
  EXPECT_TRUE(files::ListFiles(data.path() + "/MsgQueue").empty());
  EXPECT_EQ(test::ReadText(record), entry);
  const std::string log = test::ReadText(programDir.file(gAppName + ".log"));
  EXPECT_EQ(Told(log, "this server stands by: the pages of " + q + " are the active master's", 0), 1u) << log;
  EXPECT_EQ(Text(partner, "Mode.txt"), "2\r\n");
  EXPECT_EQ(shownTitle, "Orvanta Server  (Slave - Non Active)");
}

// A record of a move with nothing left to move (its former folder holds no
// page, and it placed none: the Save of a standby that had taken over moved
// its own empty queue) is finished by whichever server starts and meets it,
// a standby as a master: it is gone, told once, and the next start has
// nothing to tell.
TEST_F(LifecycleTest, ARecordOfAMoveWithNothingLeftToMoveIsFinishedByWhicheverServerStarts) {
  Configure();
  test::TempDir master;
  files::MakeDirs(master.path() + "/MsgQueue/Widearea");
  files::MakeDirs(partner.path() + "/MsgQueue/Widearea");
  WriteModeFile(master.path(), kModeActiveMaster);
  const std::string record = programDir.file("DataFolderMove.txt");
  const std::string logFile = programDir.file(gAppName + ".log");
  for (const bool standby : {true, false}) {
    SCOPED_TRACE(standby ? "standby" : "master");
    const std::string former = (standby ? partner.path() : master.path()) + "/MsgQueue";
    const std::string into = (standby ? master.path() : data.path()) + "/MsgQueue";
    gIsMasterServer = gMasterConfigured = !standby;
    gDatabasePath = standby ? master.path() : data.path();
    gSecondaryPath = standby ? partner.path() : master.path();
    test::WriteText(record, "Move\t" + former + "\t" + into + "\n");
    const size_t logBefore = test::ReadText(logFile).size();
    for (int start = 0; start < 2; ++start) queuefiles::FinishRecordedMoves(pageowner::OwnQueueFolder(), "ID36");
    EXPECT_FALSE(files::Exists(record)) << test::ReadText(record);
    const std::string log = test::ReadText(logFile).substr(logBefore);
    EXPECT_EQ(Told(log, "Data folder change finished at the start: the move from " + former + " into " + into +
                            " had nothing left to move: " + former + " holds no page.",
                   0),
              1u)
        << log;
    EXPECT_EQ(log.find("not finished"), std::string::npos) << log;
  }
}

// A look at a share that does not answer: it hangs until let go.
std::atomic<bool> gLookLetGo{false};
FolderLook NeverAnsweringLook(const std::string&) {
  while (!gLookLetGo) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return {};
}

// A start whose record names a former data folder that does not answer (a
// share that hangs) waits for it no longer than the bound of a folder look:
// it keeps the record, says why once, and goes on to mark its folder and
// show its window. A later start, the folder answering, moves its pages.
TEST_F(LifecycleTest, AStartWhoseRecordedFormerFolderDoesNotAnswerGoesOnAndKeepsTheRecord) {
  Configure();
  test::TempDir hung;
  const std::string q = hung.path() + "/MsgQueue", nq = data.path() + "/MsgQueue";
  files::MakeDirs(q);
  files::MakeDirs(nq);
  test::WriteText(q + "/001200001_PN000.NP5", "former\r\n");
  const std::string record = programDir.file("DataFolderMove.txt"), entry = "Move\t" + q + "\t" + nq + "\n";
  test::WriteText(record, entry);
  gLookLetGo = false;
  queuefiles::formerFolderLook() = NeverAnsweringLook;
  const auto began = std::chrono::steady_clock::now();
  lc.Load();
  const auto took = std::chrono::steady_clock::now() - began;
  queuefiles::formerFolderLook() = ListFolderLook;
  gLookLetGo = true;
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(Text(data, "Mode.txt"), "1\r\n");
  EXPECT_EQ(shownTitle, "Orvanta Server  (Master - Active)");
  EXPECT_EQ(test::ReadText(q + "/001200001_PN000.NP5"), "former\r\n");
  EXPECT_EQ(test::ReadText(record), entry);
  const std::string logFile = programDir.file(gAppName + ".log");
  EXPECT_EQ(Told(test::ReadText(logFile),
                 "the former data folder " + hung.path() + " is missing or does not answer; its pages will be moved "
                 "into " + nq + " when it is back",
                 0),
            1u)
      << test::ReadText(logFile);

  // The folder answers again once the look it held returns.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (RunFolderWork(hung.path(), {"a look", true}, [] {}) != Touch::kDone && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(RunFolderWork(hung.path(), {"a look", true}, [] {}), Touch::kDone);
  queuefiles::FinishRecordedMoves(nq, "ID36");
  EXPECT_TRUE(files::ListFiles(q).empty());
  EXPECT_EQ(test::ReadText(nq + "/001200001_PN000.NP5"), "former\r\n");
  EXPECT_FALSE(files::Exists(record));
}

TEST_F(LifecycleTest, QueueTimerRunsTheDistributorOnEveryServer) {
  Configure();
  gIsMasterServer = false;
  gMasterConfigured = false;
  files::MakeDirs(partner.path() + "/MsgQueue");
  test::WriteText(partner.path() + "/MsgQueue/000112345_PN000.NP5", "x");
  WriteModeFile(data.path(), kModeActiveMaster);  // the master's marker
  files::MakeDirs(data.path() + "/MsgQueue");      // and its queue folder
  lc.Load();
  sim.setPumpStep(std::chrono::milliseconds(0));
  EXPECT_TRUE(files::Exists(partner.path() + "/MsgQueue/000112345_PN000.NP5"));
  sim.advance(std::chrono::milliseconds(100));
  // A standby only clears its inbox into the active master's, so that
  // nothing is sent twice.
  EXPECT_FALSE(files::Exists(partner.path() + "/MsgQueue/000112345_PN000.NP5"));
}

TEST_F(LifecycleTest, UnconfiguredServerStartsNothingAndAsksForConfiguration) {
  lc.Load();
  EXPECT_FALSE(QueueCheckEnabled());
  EXPECT_FALSE(files::Exists(data.file("Status.txt")));
  EXPECT_FALSE(files::Exists(data.file("Mode.txt")));
  EXPECT_FALSE(files::Exists(data.file("System")));
  EXPECT_TRUE(waitTexts.empty());
  EXPECT_FALSE(sim.timerRunning(gPortTimerID));
  EXPECT_FALSE(lc.tmrCheckTX.running());
  // Only the 30 s and 60 s timers of the window run.
  EXPECT_TRUE(lc.tmrSystemStatus.running());
  EXPECT_TRUE(lc.tmrMinutes.running());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Orvanta is not configured yet. \r\nPlease go to Setup menu and select Configure to configure Orvanta "
            "(Administrator login is required).");
  EXPECT_EQ(sim.messages[0].buttons, 0);
  EXPECT_EQ(sim.messages[0].icon, kIconInformation);
  EXPECT_EQ(shownTitle, "Orvanta Server  (Master - Active)");
}

TEST_F(LifecycleTest, HelpNoticeTurnsItselfOffWhenTicked) {
  Configure();
  gSystemSettings.ShowHelpMessage = true;
  sim.onMessage = [](const MessageRequest&) {
    gMessageOptionValue = true;
    return kMsgOk;
  };
  lc.Load();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].optionText, "Do not show this message again");
  EXPECT_TRUE(sim.messages[0].timeOutOn);
  EXPECT_EQ(sim.messages[0].timeOutMs, 5000);
  EXPECT_FALSE(gSystemSettings.ShowHelpMessage);
}

TEST_F(LifecycleTest, FormTimersDoNotTickDuringTheLoad) {
  Configure();
  int ticks = 0;
  lc.tmrMinutes.onTick = [&] { ++ticks; };
  lc.tmrSystemStatus.onTick = [&] { ++ticks; };
  sim.setPumpStep(std::chrono::minutes(2));  // every yield of the load moves the clock far
  bool checked = false;
  lc.hooks.closeWaitWindow = [&] {
    checked = true;
    EXPECT_EQ(ticks, 0);
  };
  lc.Load();
  EXPECT_TRUE(checked);
  sim.setPumpStep(std::chrono::milliseconds(10));
  ticks = 0;
  sim.advance(std::chrono::seconds(61));
  EXPECT_EQ(ticks, 3);  // two standby ticks, one minute tick
}

TEST_F(LifecycleTest, ActiveMasterAsksBeforeExitAndNoLeavesEverythingRunning) {
  Configure();
  lc.Load();
  files::MakeDirs(data.path() + "/MsgQueue");
  test::WriteText(data.path() + "/MsgQueue/000112345_PN000.NP5", "x");
  sim.replies = {kMsgNo};
  EXPECT_FALSE(lc.ExitApplication(false));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "There are some unsent messages waiting in queue. Closing Orvanta-Server will terminate all messages "
            "paging. \r\nAre you sure you want to continue ? ");
  EXPECT_EQ(sim.messages[0].buttons, 4);
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
  EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(files::Exists(data.file("Status.txt")));
  EXPECT_EQ(Text(data, "Mode.txt"), "1\r\n");
  EXPECT_TRUE(lc.tmrCheckTX.running());
  EXPECT_TRUE(sim.timerRunning(gPortTimerID));

  // Voice files alone do not count as unsent text pages, nor does another
  // program's file before its rename.
  ::unlink((data.path() + "/MsgQueue/000112345_PN000.NP5").c_str());
  test::WriteText(data.path() + "/MsgQueue/000112345_PN000.WA5", "x");
  test::WriteText(data.path() + "/MsgQueue/.000112346_PN000.NP5", "x");
  sim.replies = {kMsgYes};
  EXPECT_TRUE(lc.ExitApplication(false));
  EXPECT_EQ(sim.messages[1].prompt.rfind("Closing Orvanta-Server", 0), 0u);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(files::Exists(data.file("Status.txt")));
  EXPECT_EQ(Text(data, "Mode.txt"), "0\r\n");
  EXPECT_TRUE(files::Exists(data.path() + "/MsgQueue/000112345_PN000.WA5"));  // queue files stay
  EXPECT_EQ(sim.runningTimers(), 0u);
  EXPECT_FALSE(lc.tmrCheckTX.running());
  EXPECT_FALSE(lc.tmrMinutes.running());
  // The window position was saved into the settings file.
  SystemSettings saved = SystemSettings::FromBytes(recfile::Read(SettingsFilePath(), 1, SystemSettings::kSize));
  EXPECT_EQ(saved.LastX, 1500);
  EXPECT_EQ(saved.LastY, 2250);
}

// Exit asks the open windows after its own question and before anything
// stops: a window that stays open (its unsaved changes kept by a No) leaves
// the server serving as it was; once all have closed the stop begins and
// asks no window again. A standby asks its windows without the question; a
// termination signal asks nothing.
TEST_F(LifecycleTest, ExitAsksEveryWindowBeforeAnythingStops) {
  Configure();
  lc.Load();
  struct Asked {
    bool serving;  // Mode.txt, Status.txt and the timers as the running server has them
    size_t messages;
  };
  std::vector<Asked> asked;
  bool windowsAgree = false;
  lc.hooks.closeWindows = [&] {
    asked.push_back({Text(data, "Mode.txt") == "1\r\n" && files::Exists(data.file("Status.txt")) &&
                         lc.tmrCheckTX.running() && sim.timerRunning(gPortTimerID) && sim.timerRunning(gQueueTimerID),
                     sim.messages.size()});
    return windowsAgree ? WindowsAnswer::kClosed : WindowsAnswer::kRefused;
  };
  struct Case {
    const char* what;
    int answer;  // to the program's own question
    bool windowsAgree;
    size_t windowsAsked;
  } cases[] = {{"No to the question", kMsgNo, true, 0},
               {"a window stays open", kMsgYes, false, 1},
               {"every window closes", kMsgYes, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    const size_t before = sim.messages.size();
    sim.replies = {c.answer};
    windowsAgree = c.windowsAgree;
    const bool ends = c.answer == kMsgYes && c.windowsAgree;
    EXPECT_EQ(lc.ExitApplication(false), ends);
    ASSERT_EQ(sim.messages.size(), before + 1);
    EXPECT_EQ(sim.messages[before].prompt.rfind("Closing Orvanta-Server", 0), 0u);
    ASSERT_EQ(asked.size(), c.windowsAsked);
    for (const Asked& a : asked) {
      EXPECT_TRUE(a.serving);
      EXPECT_EQ(a.messages, before + 1);  // after the program's question
    }
    EXPECT_EQ(ended, ends ? 1 : 0);
    if (ends) break;
    EXPECT_EQ(Text(data, "Mode.txt"), "1\r\n");
    EXPECT_TRUE(files::Exists(data.file("Status.txt")));
    EXPECT_TRUE(lc.tmrCheckTX.running());
    EXPECT_TRUE(sim.timerRunning(gQueueTimerID));
    EXPECT_FALSE(lc.exiting());
  }
  EXPECT_EQ(Text(data, "Mode.txt"), "0\r\n");
  EXPECT_EQ(asked.size(), 1u);  // not again after the stop
}

// A window that cannot close now (it talks to its device) holds a confirmed
// Exit: nothing stops and the server serves on, the windows are asked again
// at later ticks (the program's question not again), and the stop begins
// once they agree; a No then ends the Exit with the server serving.
TEST_F(LifecycleTest, AnExitHeldByAWindowWaitsForItAndEndsOnceItAgrees) {
  Configure();
  lc.Load();
  struct Case {
    const char* what;
    int heldTicks;           // the windows' answers that hold the Exit
    WindowsAnswer thenSays;  // their answer after that
  } cases[] = {{"No once the window is free", 3, WindowsAnswer::kRefused},
               {"all agree once the window is free", 5, WindowsAnswer::kClosed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    lc.hooks.closeWindows = [&] {
      ++asked;
      return asked <= c.heldTicks ? WindowsAnswer::kHeld : c.thenSays;
    };
    const size_t before = sim.messages.size();
    sim.replies = {kMsgYes};
    EXPECT_FALSE(lc.ExitApplication(false));
    EXPECT_TRUE(lc.exitWaiting());
    EXPECT_EQ(asked, 1);
    // Another Exit meanwhile is the same one: nothing asked again.
    EXPECT_FALSE(lc.ExitApplication(false));
    EXPECT_EQ(asked, 1);
    // Held: served on while the window works.
    sim.advance(std::chrono::milliseconds(kExitWaitInterval * (c.heldTicks - 1)));
    EXPECT_EQ(asked, c.heldTicks);
    EXPECT_TRUE(lc.exitWaiting());
    EXPECT_EQ(Text(data, "Mode.txt"), "1\r\n");
    EXPECT_TRUE(files::Exists(data.file("Status.txt")));
    EXPECT_TRUE(lc.tmrCheckTX.running());
    EXPECT_TRUE(sim.timerRunning(gQueueTimerID));
    EXPECT_FALSE(lc.exiting());
    EXPECT_EQ(ended, 0);
    sim.advance(std::chrono::milliseconds(kExitWaitInterval));
    EXPECT_EQ(asked, c.heldTicks + 1);
    EXPECT_FALSE(lc.exitWaiting());
    EXPECT_EQ(sim.messages.size(), before + 1);  // the program's question once
    // Nothing more is asked after the windows' last answer.
    sim.advance(std::chrono::seconds(5));
    EXPECT_EQ(asked, c.heldTicks + 1);
    EXPECT_EQ(ended, c.thenSays == WindowsAnswer::kClosed ? 1 : 0);
    EXPECT_EQ(Text(data, "Mode.txt"), c.thenSays == WindowsAnswer::kClosed ? "0\r\n" : "1\r\n");
  }
}

TEST_F(LifecycleTest, AStandbyAsksItsWindowsAndASignalAsksNothing) {
  Configure();
  gIsMasterServer = false;
  gMasterConfigured = false;
  lc.Load();
  int asked = 0;
  lc.hooks.closeWindows = [&] {
    ++asked;
    return asked == 1 ? WindowsAnswer::kRefused : WindowsAnswer::kHeld;
  };
  const size_t before = sim.messages.size();
  EXPECT_FALSE(lc.ExitApplication(false));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(sim.messages.size(), before);  // a standby has no question of its own
  EXPECT_EQ(Text(partner, "Mode.txt"), "2\r\n");
  EXPECT_EQ(ended, 0);
  // An Exit held by a window is overtaken by a signal, and asks no more.
  EXPECT_FALSE(lc.ExitApplication(false));
  EXPECT_TRUE(lc.exitWaiting());
  EXPECT_TRUE(lc.ExitOnSignal());
  sim.advance(std::chrono::seconds(5));
  EXPECT_FALSE(lc.exitWaiting());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Text(partner, "Mode.txt"), "0\r\n");
}

// Exit says that messages wait unsent while a text page waits in the inbox or
// in any service folder, whether or not an output serves that folder, or is
// in an output's hands; a file set aside holds a page that has ended, and
// so does a page in hand whose archive lines wait.
TEST_F(LifecycleTest, ExitWarnsWhileATextPageWaitsInAnyQueueFolder) {
  Configure();
  lc.Load();
  struct Case {
    const char* file;  // below MsgQueue; empty: none
    bool warned;
    bool setAside = false;
    bool ended = false;  // its end is told, its archive line waits
    bool claim = false;  // a name claimed whose file never came
  } cases[] = {
      {"", false},
      {"000112345_PN000.NP5", true},
      {"Widearea/000112345_PN000.NP5", true},
      {"PCCardTX/TX2/000112345_PN000.NP1", true},
      {"SerialOut/COM003/000112345_PN000.NP5", true},
      {"PABXOut/000112345_PN000.np9", true},
      {"PABXOut/000112345_PN000.WA5", false},    // a voice page
      {"Email/.000112345_PN000.NP5", false},      // another program's file before its rename
      {"Email/Notes.txt", false},                 // not a queue file
      {"Email/.InHand.000112345_PN000.NP5", true},  // a page in hand
      {"Leased/000112345_PN000.NP5", false, true},
      {"Leased/.InHand.000112345_PN000.NP5", false, true},
      {".InHand.000112346_PN000.NP5", false, false, true},
      {"Email/.InHand.000112347_PN000.NP5", false, false, true},
      {"Email/000112348_PN000.NP5", false, false, true},
      {"Widearea/000112349_PN000.NP5", false, false, false, true},
      {".InHand.000112350_PN000.NP5", false, false, false, true},
  };
  const std::string warning = "There are some unsent messages waiting in queue. ";
  for (const Case& c : cases) {
    std::string path;
    if (*c.file) {
      path = data.path() + "/MsgQueue/" + c.file;
      files::MakeDirs(path.substr(0, path.rfind('/')));
      if (c.claim) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << c.file;
        ::close(fd);
      } else {
        test::WriteText(path, "x\r\n");
      }
      if (c.setAside) SetAsideQueueFile(path, "has ended but cannot be removed", "ID91");
      if (c.ended) {
        path = test::EndWithLineWaiting(path, data.path());
        ASSERT_FALSE(path.empty()) << c.file;
      }
    }
    sim.messages.clear();
    sim.replies = {kMsgNo};
    EXPECT_FALSE(lc.ExitApplication(false)) << c.file;
    ASSERT_EQ(sim.messages.size(), 1u) << c.file;
    EXPECT_EQ(sim.messages[0].prompt.rfind(warning, 0) == 0, c.warned) << c.file << ": " << sim.messages[0].prompt;
    if (!path.empty()) ::unlink(path.c_str());
  }
  EXPECT_EQ(ended, 0);
}

TEST_F(LifecycleTest, ForcedExitNeverAsks) {
  Configure();
  lc.Load();
  EXPECT_TRUE(lc.ExitApplication(true));
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Text(data, "Mode.txt"), "0\r\n");
}

// A termination signal takes the exit without its question; one that comes
// while an exit is already closing the connections leaves that exit to finish
// its marker files and settings.
TEST_F(LifecycleTest, TerminationSignalExitsOnceAndNeverCutsAnExitShort) {
  Configure();
  lc.Load();
  int signalled = -1;
  lc.hooks.showWaitWindow = [&](const std::string& t) {
    waitTexts.push_back(t);
    if (t == "Closing connections. Please wait...") signalled = lc.ExitOnSignal();
  };
  sim.replies = {kMsgYes};
  EXPECT_TRUE(lc.ExitApplication(false));
  EXPECT_EQ(signalled, 0);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(sim.messages.size(), 1u);
  EXPECT_FALSE(files::Exists(data.file("Status.txt")));
  EXPECT_EQ(Text(data, "Mode.txt"), "0\r\n");

  ServerLifecycle other;
  int otherEnded = 0;
  other.hooks.endProgram = [&] { ++otherEnded; };
  gIsMasterServer = true;
  EXPECT_TRUE(other.ExitOnSignal());
  EXPECT_EQ(otherEnded, 1);
  EXPECT_EQ(sim.messages.size(), 1u);  // no question
}

// Exit while a mail is on its way (its server holds the answer after the
// message body): the stop lets the mail finish, its wait window says what it
// waits for, and the program ends once the server's answer is heard, the
// mail taken.
TEST_F(LifecycleTest, ExitWaitsForAMailOnItsWayAndSaysSo) {
  Configure();
  lc.Load();
  test::SmtpTestServer::Options holding;
  holding.holdAfterData = std::chrono::minutes(10);
  test::SmtpTestServer server(holding);
  ASSERT_TRUE(server.running()) << server.why();
  platform::SmtpSettings account;
  account.server = "127.0.0.1";
  account.port = server.port();
  account.tls = platform::SmtpTls::None;
  account.sender = "orvanta@example.com";
  EmailMessage mail;
  mail.Address = "ward3@example.org";
  mail.Subject = "Ward 3";
  mail.Text = "Bed 12";
  int answers = 0;
  bool taken = false;
  ASSERT_TRUE(StartEmail(mail, account, [&](bool sent, bool) {
    ++answers;
    taken = sent;
  }));
  ASSERT_TRUE(server.waitHeld(std::chrono::seconds(10)));
  EXPECT_TRUE(lc.ExitApplication(true));
  EXPECT_EQ(ended, 0);
  ASSERT_FALSE(waitTexts.empty());
  EXPECT_EQ(waitTexts.back().rfind("Closing connections. Please wait...\r\nWaiting for the work under way to "
                                   "stop:\r\nthe mail to ward3@example.org: its server has it and has not "
                                   "answered yet (its answer is waited for ",
                                   0),
            0u)
      << waitTexts.back();
  server.release();
  // The answer in real time; then the stop's next look, on the program's clock.
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(10)));
  sim.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(taken);
  EXPECT_EQ(server.mails(1).size(), 1u);
  EXPECT_EQ(Text(data, "Mode.txt"), "0\r\n");
}

// Exit while a mail waits for its server's greeting: nothing of it was
// handed over that the server could take, so the stop ends it at once, and
// no answer is told (its page stays for the next start, not taken).
TEST_F(LifecycleTest, ExitStopsAMailWhoseDataHasNotGone) {
  Configure();
  lc.Load();
  // A peer that takes the connection and never greets.
  const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(peer, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(peer, 4), 0);
  ASSERT_EQ(::getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len), 0);
  platform::SmtpSettings account;
  account.server = "127.0.0.1";
  account.port = ntohs(a.sin_port);
  account.tls = platform::SmtpTls::None;
  account.sender = "orvanta@example.com";
  EmailMessage mail;
  mail.Address = "ward3@example.org";
  int answers = 0;
  ASSERT_TRUE(StartEmail(mail, account, [&](bool, bool) { ++answers; }));
  EXPECT_TRUE(lc.ExitApplication(true));
  // Far from the account's minute, which the greeting's wait would take.
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(4))) << "the stop let the mail go on";
  sim.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(answers, 0);
  ::close(peer);
}

// An exit chosen while the distributor has an inbox file in hand (between
// two of its copies) writes the copies left at once before the program
// ends: nothing of that file goes twice after the next start. The next file
// stays for the next start; a signal that comes after the exit changes
// nothing.
TEST_F(LifecycleTest, ExitWithAFileInHandWritesItsCopiesLeft) {
  Configure();
  DeviceRecord d = test::ActiveDevice(1, "W", "4");
  d.UserName = BlankDeviceRecord().UserName;  // a device without a name
  d.Repeat = 2;
  ASSERT_TRUE(WriteDeviceRecord(d, 1));
  files::MakeDirs(data.path() + "/MsgQueue");
  test::WriteText(data.path() + "/MsgQueue/000100001_PN000.NP5", "one^_-_^\r\n");
  test::WriteText(data.path() + "/MsgQueue/000100002_PN000.NP5", "two^_-_^\r\n");
  StartTickTimer(50);
  size_t copiesAtEnd = 0;
  lc.hooks.endProgram = [&] {
    ++ended;
    copiesAtEnd = files::ListFiles(data.path() + "/MsgQueue/Widearea").size();
  };
  DistributeQueue();
  ASSERT_EQ(files::ListFiles(data.path() + "/MsgQueue/Widearea").size(), 1u);
  ASSERT_TRUE(DistributorHoldsFile());
  sim.replies = {kMsgYes};
  EXPECT_TRUE(lc.ExitApplication(false));
  EXPECT_FALSE(lc.ExitOnSignal());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(copiesAtEnd, 3u) << "all copies of the first file before the end";
  EXPECT_TRUE(files::Exists(data.path() + "/MsgQueue/000100002_PN000.NP5"));
  EXPECT_FALSE(files::Exists(data.path() + "/MsgQueue/000100001_PN000.NP5"));
  EXPECT_EQ(Text(data, "Mode.txt"), "0\r\n");
}

TEST_F(LifecycleTest, StartDevicesWithoutInitLeavesTimersAlone) {
  Configure();
  EXPECT_TRUE(lc.StartDevices(false));
  EXPECT_FALSE(sim.timerRunning(gPortTimerID));
  EXPECT_FALSE(lc.tmrCheckTX.running());
  // The tables are reloaded; the serial ports and telephone lines are not.
  EXPECT_TRUE(files::Exists(data.file("System/PPM_Alarm.DBS")));
  EXPECT_FALSE(files::Exists(data.file("System/CfgCOM.DBS")));
  EXPECT_FALSE(files::Exists(data.file("System/CfgPABX.DBS")));
}

TEST_F(LifecycleTest, StartingTheDevicesCreatesTheTelephoneLineStatesZeroed) {
  Configure();
  lc.StartDevices(true);
  ASSERT_EQ(gPABXLineStates.size(), static_cast<size_t>(gMaxPABXLines));
  gPABXLineStates[0].State = 4;
  gPABXLineStates[0].LineStatus = 1;
  lc.StartDevices(false);  // a reload of the tables keeps the calls in progress
  EXPECT_EQ(gPABXLineStates[0].State, 4);
  lc.StartDevices(true);
  EXPECT_EQ(gPABXLineStates[0].State, 0);
  EXPECT_EQ(gPABXLineStates[0].LineStatus, 0);
}

// A recorded voice page whose call is under way when the server is killed,
// exits, or builds its line table anew (Configure's Save) is called again
// after the next start (or at once) and ends exactly once: its queue file and
// its copy for the call go only when its end is archived.
TEST_F(LifecycleTest, VoicePageInACallIsCalledAgainAfterAStopOrARebuildAndEndsOnce) {
  using Sim = platform::SimulatedTelephony;
  enum class Loss { kKill, kExit, kRebuild };
  const struct {
    const char* name;
    Loss loss;
  } cases[] = {{"killed", Loss::kKill}, {"exit", Loss::kExit}, {"line table built anew", Loss::kRebuild}};
  auto files = [](const std::string& folder) { return files::ListFiles(folder); };
  // Runs the simulated clock until done holds, for at most limit.
  auto runUntil = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
    for (auto spent = std::chrono::milliseconds(0); !done() && spent < limit; spent += std::chrono::milliseconds(50))
      sim.advance(std::chrono::milliseconds(50));
    return done();
  };
  // What a start of the program sets before the load, for the data folder.
  auto asAtStart = [&](const std::string& folder) {
    gDatabasePath = folder;
    gSecondaryPath = partner.path();
    gIsMasterServer = true;
    gMasterConfigured = true;
    gDatabaseExists = true;
    gSystemSettings.ShowHelpMessage = false;
    gSystemSettings.ScheduledEventsFile = folder + "/System/PPM_Events.DBS";
    gSystemSettings.DialoutRings = 6;
    gSystemSettings.DialoutRetry = 3;
    gSystemSettings.DialoutRetryDelay = 30;
  };
  int n = 0;
  // One case; a failed assertion ends only its own case.
  auto run = [&](Loss loss) {
    // Each case in a data folder of its own.
    const std::string folder = data.path() + "/case" + std::to_string(++n);
    asAtStart(folder);
    files::MakeDirs(folder + "/System");
    test::WriteText(folder + "/Devices.DBS", "");
    const std::string inbox = folder + "/MsgQueue/PABXOut";
    // Line 1 dials out; the others are dial-in lines.
    std::string lines;
    for (int k = 1; k <= gMaxPABXLines; ++k)
      lines += vb::ZeroPad(k, 2) + std::string(25, ' ') + (k == 1 ? "2" : "1") + "5" + std::string(71, ' ');
    test::WriteText(folder + "/System/CfgPABX.DBS", lines);
    // No on-call flag, message flag or divert, as a new device file has them.
    const DeviceRecord blank = BlankDeviceRecord();
    DeviceRecord d = test::ActiveDevice(21, "P", "7");
    d.UserName = "Ward phone";
    d.ExtPhone = "555-0100";
    d.OnCall = blank.OnCall;
    d.CustomizeAllowed = blank.CustomizeAllowed;
    d.DivertTo = blank.DivertTo;
    ASSERT_TRUE(WriteDeviceRecord(d, 21));
    files::MakeDirs(inbox);
    test::WriteText(inbox + "/002100001_PN000.WA5", test::SilentWaveFile(8000));  // one second

    // The first call rings on unanswered.
    auto board = std::make_unique<Sim>(RuntimeTelephonyTimers());
    board->script("555-0100", Sim::NoAnswer());
    SetTelephony(board.get());
    auto server = std::make_unique<ServerLifecycle>();
    server->hooks.endProgram = [] {};
    server->Load();
    ASSERT_TRUE(runUntil([&] { return !board->calls().empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(files(inbox), std::vector<std::string>{".InHand.002100001_PN000.WA5"});
    EXPECT_EQ(files(inbox + "/Voice"), std::vector<std::string>{"002100001_PN000.WA5"});

    if (loss == Loss::kRebuild) {
      board->script("555-0100", Sim::Answers(1));
      server->StartDevices(true);
      EXPECT_TRUE(board->calls().front().hungUp) << "the old line's call is given up";
    } else {
      if (loss == Loss::kExit) {
        EXPECT_TRUE(server->ExitApplication(true));
      }
      // Nothing of the stopped process runs on: its timers, its board, its memory.
      for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                        StopSupervisionTimer})
        stop();
      server.reset();
      board = std::make_unique<Sim>(RuntimeTelephonyTimers());
      board->script("555-0100", Sim::Answers(1));
      const std::string programFolder = gProgramFolder;
      ResetServerState();
      gProgramFolder = programFolder;
      asAtStart(folder);
      SetTelephony(board.get());
      server = std::make_unique<ServerLifecycle>();
      server->hooks.endProgram = [] {};
      server->Load();
    }
    const std::string sent = folder + "/MsgArchive/PageSent";
    const std::string failed = folder + "/MsgArchive/PageFailed";
    EXPECT_TRUE(runUntil([&] { return !files(sent).empty() && files(inbox).empty(); }, std::chrono::seconds(60)));
    // A little longer: nothing ends it a second time.
    sim.advance(std::chrono::seconds(10));
    ASSERT_EQ(files(sent).size(), 1u);
    EXPECT_NE(test::ReadText(sent + "/" + files(sent)[0]).find("User Recorded Voice Message"), std::string::npos);
    EXPECT_TRUE(files(failed).empty());
    EXPECT_TRUE(files(inbox).empty());
    EXPECT_TRUE(files(inbox + "/Voice").empty());
    ASSERT_FALSE(board->calls().empty());
    EXPECT_TRUE(board->calls().back().delivered);
    server.reset();
    SetTelephony(nullptr);
    board.reset();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.loss);
  }
}

TEST_F(LifecycleTest, MinuteTimerStartsTheSupervisionCycleInItsWindowWhileIdle) {
  Configure();
  lc.StartDevices(true);
  // The clock stands at 09:00 on a Monday: the window 09:00 to 09:01 of every day.
  gSystemSettings.SupervisionDays = 127;
  gSystemSettings.SupervisionStart = 9.0 / 24;
  gSystemSettings.SupervisionEnd = 9.0 / 24 + 1.0 / 1440;

  gSupervisionState = 3;  // a cycle runs: nothing starts
  lc.MinutesTick();
  EXPECT_EQ(gSupervisionTimerID, 0);
  gIsMasterServer = false;  // a standby never starts one
  gSupervisionState = 0;
  lc.MinutesTick();
  EXPECT_EQ(gSupervisionTimerID, 0);

  gIsMasterServer = true;
  lc.MinutesTick();
  ASSERT_GT(gSupervisionTimerID, 0);
  EXPECT_EQ(sim.timerInterval(gSupervisionTimerID), 10000);
  // Its ticks run the cycle.
  sim.advance(std::chrono::seconds(10));
  EXPECT_EQ(gSupervisionState, 1);

  // Outside the window nothing starts.
  StopSupervisionTimer();
  gSupervisionTimerID = 0;
  gSupervisionState = 0;
  gSystemSettings.SupervisionStart = 10.0 / 24;
  gSystemSettings.SupervisionEnd = 10.0 / 24 + 1.0 / 1440;
  lc.MinutesTick();
  EXPECT_EQ(gSupervisionTimerID, 0);
}

}  // namespace
}  // namespace orv

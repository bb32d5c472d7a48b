/*
 * Checks which periodic jobs of the console come due, and when, without waiting in real time. The
 * queue tests set gTickCount and call CheckTXTick themselves; the minute and coverage tests
 * advance the simulated clock, or call MinutesTick for a single extra pass. Results are read from
 * recording callbacks, from page files in the inbox, from the log or from a folder's contents.
 * Settings and the server role are globals read during a tick, so a test sets them before the tick
 * they should affect.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <limits>

#include "console/console_fixture.h"
#include "core/vb.h"

namespace orv {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Puts recorders in place of two main loop steps. A test that needs another behaviour overwrites a
// single step after SetUp and leaves the rest as they are.
class TimersTest : public test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    MainLoopSteps& s = mainLoopSteps();
    s.processPCCardQueue = [this](int card) { cards.push_back(card); };
    s.checkAlarmPoints = [this] { ++followUps; };
  }
  // Runs the minute timer as the window does.
  void StartMinutes() {
    // 60000 ms per tick, so advancing the clock by n minutes gives n minute ticks.
    lc.tmrMinutes.setInterval(60000);
    lc.tmrMinutes.setEnabled(true);
  }
  // Card numbers in call order, accumulated over the whole test; one full round adds four entries.
  std::vector<int> cards;
  int followUps = 0;
};

// Cards come due 10 ticks after their last round and the follow-up 20 after its own, each counted
// from when it last ran. At tick 39 the cards run (19 since 20) but the follow-up does not; at 40
// the follow-up runs while the cards have waited only 1.
TEST_F(TimersTest, QueueTimerSpacesCardsAndFollowUpByTicksPerRole) {
  struct Case {
    int32_t tick;
    size_t cardRounds;  // rounds of the four cards so far
    int followUps;
  };
  // Ticks of the 50 ms counter seen by successive events of the queue timer.
  const Case cases[] = {{5, 0, 0},   {10, 1, 0},  {19, 1, 0},  {20, 2, 1},
                        {39, 3, 1},  {40, 3, 2},  {41, 3, 2},
                        // The counter wrapped: both are served again from 0.
                        {std::numeric_limits<int32_t>::max(), 4, 3}, {12, 5, 3}, {20, 5, 4}};
  for (const Case& c : cases) {
    gTickCount = c.tick;
    lc.CheckTXTick();
    EXPECT_EQ(cards.size(), 4 * c.cardRounds) << "tick " << c.tick;
    EXPECT_EQ(followUps, c.followUps) << "tick " << c.tick;
  }
  EXPECT_EQ(std::vector<int>(cards.begin(), cards.begin() + 4), (std::vector<int>{1, 2, 3, 4}));

  // Queue processing paused (Configure open): cards stop, follow-up goes on.
  {
    // The pause lasts as long as this object, hence the inner block. Tick 100 is 80 past the last
    // service, so both roles are due and only the pause holds the cards back.
    ConfigurePause configureOpen;
    gTickCount = 100;
    lc.CheckTXTick();
  }
  EXPECT_EQ(cards.size(), 20u);
  EXPECT_EQ(followUps, 5);

  // A standby server only distributes.
  gIsMasterServer = false;
  // Far enough on for both roles to be due, with the pause already released, so the unchanged
  // counts come from the standby role alone.
  gTickCount = 1000;
  lc.CheckTXTick();
  EXPECT_EQ(cards.size(), 20u);
  EXPECT_EQ(followUps, 5);
}

TEST_F(TimersTest, FailingQueueStepIsLoggedAndTheNextStillRuns) {
  // Card 2 raises a VB error after being recorded, so cards 3 and 4 in the list prove that the
  // round went on. The scan step throws a plain C++ exception instead, covering the other kind of
  // failure.
  mainLoopSteps().processPCCardQueue = [this](int card) {
    cards.push_back(card);
    if (card == 2) vb::Raise(52);
  };
  mainLoopSteps().scanAlarmInputs = [] { throw std::runtime_error("scan"); };
  // Tick 20 makes the cards and the follow-up due in the same pass.
  gTickCount = 20;
  lc.CheckTXTick();
  EXPECT_EQ(cards, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(followUps, 1);
  std::string l = log();
  EXPECT_NE(l.find("ID65"), std::string::npos);
  EXPECT_NE(l.find("Err #:52"), std::string::npos);
  EXPECT_NE(l.find("scan"), std::string::npos);
}

TEST_F(TimersTest, MailboxEveryIntervalAndZeroIntervalsFailTheirStep) {
  int checks = 0;
  mainLoopSteps().checkEmail = [&] { ++checks; };
  gSystemSettings.EmailActive = true;
  gSystemSettings.EmailInterval = 2;
  StartMinutes();
  // Interval 2 gives checks at minutes 2 and 4; the extra second carries the clock past the fourth
  // tick.
  sim.advance(minutes(4) + seconds(1));
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(lc.minuteCount(), 4);
  EXPECT_TRUE(lc.tmrMinutes.running());

  gSystemSettings.EmailInterval = 0;
  gSystemSettings.CallSignActive = true;
  gSystemSettings.CallSignTime = 0;
  lc.MinutesTick();
  EXPECT_EQ(checks, 2);
  std::string l = log();
  EXPECT_NE(l.find("ID122"), std::string::npos);
  EXPECT_NE(l.find("Err #:11 - Division by zero.\r\nDescription: Division by zero"), std::string::npos);
}

// With a period of 180 minutes, seven hours hold two warnings. The one at 3 h names the start; it
// resets the time, so the one at 6 h names 3 h, which is four hours before the end. A third would
// need 9 h.
TEST_F(TimersTest, NoActivityWarningRepeatsEveryPeriodWithoutOutput) {
  Store(test::MakeDevice(5, "4", "2"));  // alphanumeric pager
  gSystemSettings.NoActivityActive = true;
  gSystemSettings.NoActivityTime = 180;
  gSystemSettings.NoActivityMessage = "Quiet ";
  gSystemSettings.AdminDevice = 5;
  std::string since = vb::NowText(sim.now());
  StartMinutes();
  sim.advance(hours(7));
  std::vector<std::string> warnings = Inbox(data.path());
  ASSERT_EQ(warnings.size(), 2u);
  for (const auto& w : warnings) EXPECT_NE(w.find("_PS000.NP9"), std::string::npos) << w;
  std::vector<std::string> lines{Line(data.path(), warnings[0]), Line(data.path(), warnings[1])};
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines[0], "Quiet - No activity since " + since);
  EXPECT_EQ(lines[1], "Quiet - No activity since " + vb::NowText(sim.now() - hours(4)));
  // Without device and address nothing is sent, but the time is still reset.
  gSystemSettings.AdminDevice = 0;
  // Four hours exceeds the 180 minutes, so the warning is due on the very next tick.
  gLastMessageTime = sim.now() - hours(4);
  lc.MinutesTick();
  EXPECT_EQ(gLastMessageTime, sim.now());
  EXPECT_EQ(Inbox(data.path()).size(), 2u);
}

TEST_F(TimersTest, NightlyUpkeepOnlyOnHourlyTicksBetweenThreeAndFour) {
  int reloads = 0;
  lc.hooks.clearDeviceList = [&] { ++reloads; };
  // Keeps the simulated clock's current date and replaces only the time of day.
  auto dayAt = [&](int h, int m) {
    vb::DateParts p = vb::LocalParts(sim.now());
    p.hour = h;
    p.minute = m;
    p.second = 0;
    return vb::FromOleDateLocal(vb::ToOleDate(p));
  };
  sim.setNow(dayAt(2, 30));
  StartMinutes();
  sim.advance(minutes(59));
  EXPECT_EQ(reloads, 0);
  sim.advance(minutes(1));  // minute 60, 03:30
  EXPECT_EQ(reloads, 1);

  // Started at 04:30: the next hourly tick inside the window is the next day.
  ServerLifecycle late;
  late.hooks.clearDeviceList = [&] { ++reloads; };
  // Both instances add to the same counter, so the first one's timer must stop or its reloads
  // would be counted too.
  lc.tmrMinutes.setEnabled(false);
  sim.setNow(dayAt(4, 30));
  late.tmrMinutes.setInterval(60000);
  // Hourly ticks now fall at half past. This stops at 03:29 the next day, one minute short of the
  // tick at 03:30.
  sim.advance(hours(22) + minutes(59));
  EXPECT_EQ(reloads, 1);
  sim.advance(minutes(1));
  EXPECT_EQ(reloads, 2);
}

TEST_F(TimersTest, NetworkAlertFolderIsCleanedOnlyWhileAQueueFileIsThere) {
  std::string folder = data.path() + "/Global/NetworkAlert";
  files::MakeDirs(folder);
  gSystemSettings.NetworkAlertRemoveTime = 60;
  auto put = [&](const std::string& name, minutes age) {
    test::WriteText(folder + "/" + name, "x");
    // The file time is set against the simulated clock, since a newly written file carries the
    // real one and its age would be meaningless here.
    auto t = Clock::to_time_t(sim.now() - age);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
  };
  put("note.txt", minutes(5));
  lc.MinutesTick();
  EXPECT_TRUE(files::Exists(folder + "/note.txt"));  // no queue file: left alone

  // With a limit of 60 minutes, the queue file aged 30 stays and the one aged 61 goes. The .WA5
  // file and the note go despite being young: the age limit does not protect them.
  put("000112345_PN000.NP5", minutes(30));
  put("000212345_PN000.np5", minutes(61));
  put("000312345_PN000.WA5", minutes(1));
  lc.MinutesTick();
  EXPECT_EQ(files::ListFiles(folder), std::vector<std::string>{"000112345_PN000.NP5"});

  // A standby server leaves the folder alone.
  put("note.txt", minutes(5));
  // The 30-minute queue file is still present, so a master would remove the note in this same
  // state.
  gIsMasterServer = false;
  lc.MinutesTick();
  EXPECT_TRUE(files::Exists(folder + "/note.txt"));
}

TEST_F(TimersTest, CoverageTestPagesTheSelectedDevicesInTurn) {
  for (int id : {12, 15, 20}) Store(test::MakeDevice(id, "4", "2"));
  Store(test::MakeDevice(30, "1", "1"));  // a Tone / Bell speaker allowing customisation
  gSystemSettings.TestPageTime = 10;
  lc.hooks.priority = [] { return 4; };
  lc.StartCoverageTest({"0012", "0015", "0030", "0020"});

  auto pages = [&] {
    // Drops characters 4 to 8 of the file name, leaving the device number and the ending to
    // compare, and sorts by page text so that the order does not depend on the folder listing.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& n : Inbox(data.path())) out.push_back({n.substr(0, 4) + n.substr(9), Line(data.path(), n)});
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return out;
  };
  sim.advance(seconds(1));
  ASSERT_EQ(Inbox(data.path()).size(), 1u);
  // Free text carries the marker behind which the distributor may put the
  // device's own code.
  EXPECT_EQ(Line(data.path(), Inbox(data.path())[0]), "Testing - Sending Cover Page #1 to device ID0012^_-_^");
  EXPECT_EQ(Inbox(data.path())[0].substr(9), "_PN000.NP4");
  // Device 15 is deleted while the test runs: no page, the round goes on.
  DeviceRecord gone = test::MakeDevice(15, "4", "2");
  // Storing the record again under the same number marks it deleted after the test has already
  // taken it into its list.
  gone.Deleted = "Y";
  Store(gone);
  sim.advance(seconds(30));
  sim.advance(seconds(10));
  auto p = pages();
  ASSERT_EQ(p.size(), 4u);
  // The speaker gets its own alert, not the test text.
  EXPECT_EQ(p[0].first, "0030_PN000.NP4");
  EXPECT_EQ(p[0].second.find("Testing"), std::string::npos);
  EXPECT_EQ(p[1].second, "Testing - Sending Cover Page #1 to device ID0012^_-_^");
  EXPECT_EQ(p[2].second, "Testing - Sending Cover Page #4 to device ID0020^_-_^");
  EXPECT_EQ(p[3].second, "Testing - Sending Cover Page #5 to device ID0012^_-_^");
  // The deleted device used up number 2 and the speaker number 3, so five turns were counted for
  // four pages.
  EXPECT_EQ(lc.coverPageCount(), 5);

  lc.StopCoverageTest();
  // Sixty seconds would hold several more pages at one every 10 s.
  sim.advance(seconds(60));
  EXPECT_EQ(pages().size(), 4u);
}

}  // namespace
}  // namespace orv

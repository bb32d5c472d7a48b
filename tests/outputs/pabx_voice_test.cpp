#include "outputs/pabx_voice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/installation.h"
#include "core/server_state.h"
#include "monitor/failure_rows.h"
#include "platform/telephony_sim.h"
#include "outputs/timed_outputs.h"
#include "queue/queue_fixture.h"
#include "queue/speech_hooks.h"
#include "records/tables.h"
#include "support/wave_file.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;
using Sim = platform::SimulatedTelephony;

// Dial-out lines on the queue timer, with a simulated board on the simulated clock.
class PABXVoice : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    gSystemSettings.DialoutRings = 6;
    gSystemSettings.DialoutRetry = 3;
    gSystemSettings.DialoutRetryDelay = 30;
    Lines("2");
    board = std::make_unique<Sim>(RuntimeTelephonyTimers());
    SetTelephony(board.get());
    gVoiceMessages.assign(static_cast<size_t>(gMaxVoiceMessages), VoiceMessageRecord{});
    files::MakeDirs(data + "/MsgVoice");
    Recorded(7, SilentWaveFile(8000));  // one second
    gDatabaseExists = true;
    InstallTimedOutputHooks();
    gMonitorOn = true;
    SetSystemMonitorView(&monitor);
  }
  void TearDown() override {
    SetSystemMonitorView(nullptr);
    StopQueueTimer();
    SetTelephony(nullptr);
    board.reset();
    QueueTest::TearDown();
  }
  // One telephone line per character: its type ("1" dial in, "2" dial out).
  void Lines(const std::string& types) {
    gMaxPABXLines = static_cast<int>(types.size());
    gPABXLines.assign(types.size(), PabxLineRecord{});
    for (size_t i = 0; i < types.size(); ++i) gPABXLines[i].LineType = std::string(1, types[i]);
    CreatePABXLineStates();
  }
  void Recorded(int number, const std::string& bytes, bool active = true) {
    gVoiceMessages[static_cast<size_t>(number - 1)].Active = active ? "Y" : "N";
    WriteText(data + "/MsgVoice/" + vb::ZeroPad(number, 3) + ".WAV", bytes);
  }
  // A telephone dial-out device: an Audio Output of the given audio type by default.
  DeviceRecord Phone(int id, const std::string& number, const std::string& type = "7",
                     const std::string& receiver = "1") {
    DeviceRecord d = Device(id, type, receiver, "P");
    d.ExtPhone = number;
    Save(d);
    return d;
  }
  // Each file queued is a second younger than the one before.
  void Queue(const std::string& name, const std::string& content) {
    files::MakeDirs(Folder("PABXOut"));
    const std::string path = Folder("PABXOut") + "/" + name;
    WriteText(path, content);
    const timespec times[2] = {{nextAge_, 0}, {nextAge_, 0}};
    ++nextAge_;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  std::string Archived(const std::string& folder) {
    std::string all;
    const std::string dir = data + "/MsgArchive/" + folder;
    for (const auto& name : List(dir)) all += ReadText(dir + "/" + name);
    return all;
  }
  bool Reported() { return !(Archived("PageSent") + Archived("PageFailed")).empty(); }
  // Runs the queue timer until the first line is idle again with its message
  // reported, at most limit; the time taken.
  std::chrono::milliseconds RunUntilReported(std::chrono::milliseconds limit = 400s) {
    StartQueueTimer(500);
    std::chrono::milliseconds spent{0};
    while (spent < limit && !(Reported() && gPABXLineStates[0].State == 0)) {
      sim.advance(500ms);
      spent += 500ms;
    }
    StopQueueTimer();
    return spent;
  }
  PABXLineState& Line(size_t i) { return gPABXLineStates[i]; }

  std::unique_ptr<Sim> board;
  FakeMonitor monitor;
  time_t nextAge_ = 1000000000;
};

TEST_F(PABXVoice, EachOutcomeOfTheBoardIsReported) {
  // Defaults: 6 rings, 3 retries, 30 s apart. A ring is 3 s, busy is known after 1 s.
  struct Case {
    const char* name;
    Sim::Script script;
    bool delivered;
    int attempts;
    std::chrono::seconds earliest, latest;  // when the line is idle again
  } cases[] = {
      // The call is placed on the second pass (1 s); the report takes three more passes.
      {"answered after two rings", Sim::Answers(2), true, 1, 8s, 11s},  // 6 s ringing, 1 s playing
      {"busy on every attempt", Sim::Busy(), false, 4, 95s, 98s},       // 4 x 1 s + 3 x 30 s
      {"never answered", Sim::NoAnswer(), false, 4, 163s, 166s},        // 4 x 18 s + 3 x 30 s
      {"more rings than the limit", Sim::Answers(7), false, 4, 163s, 166s},
      {"busy twice, then answered",  // 1 + 30 + 1 + 30 + 3 s ringing + 1 s playing
       Sim::Script{{{Sim::Attempt::kBusy, 0}, {Sim::Attempt::kBusy, 0}, {Sim::Attempt::kAnswer, 1}}}, true, 3, 67s,
       70s},
  };
  Phone(21, " 555-0100 ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data + "/MsgArchive");
    const size_t before = board->calls().size();
    board->script("555-0100", c.script);
    Queue("002100001_PN000.NP5", "7\r\n");
    const auto spent = RunUntilReported();
    EXPECT_GE(spent, c.earliest);
    EXPECT_LE(spent, c.latest);

    ASSERT_EQ(board->calls().size(), before + 1);
    const auto& call = board->calls().back();
    EXPECT_EQ(call.number, "555-0100") << "the trimmed number is dialled";
    EXPECT_EQ(call.soundFile, data + "/MsgVoice/007.WAV");
    EXPECT_EQ(call.attempts, c.attempts);
    EXPECT_EQ(call.delivered, c.delivered);
    EXPECT_FALSE(call.hungUp);
    const std::string line = Archived(c.delivered ? "PageSent" : "PageFailed");
    EXPECT_NE(line.find("Pre-Recorded Voice Message 007"), std::string::npos) << line;
    if (!c.delivered) {
      EXPECT_NE(line.find(", 91, 3, Standard Device"), std::string::npos) << line;
    }
    EXPECT_EQ(Archived(c.delivered ? "PageFailed" : "PageSent"), "");
    EXPECT_EQ(Line(0).LineStatus, platform::kLineCallEnded);
    EXPECT_TRUE(List(Folder("PABXOut")).empty());
  }
  EXPECT_TRUE(files::Exists(data + "/MsgVoice/007.WAV")) << "a recorded message stays";
  // Each call that failed is one failure row and one log line; the others a row of their own.
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0021", "0021", "0021"}));
  EXPECT_EQ(OtherRows(monitor).size(), 2u);
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("002100001_PN000.NP5", "the call to device 0021 did not deliver it")),
            3u)
      << ErrorLog();
}

TEST_F(PABXVoice, CallWithoutOutcomeIsGivenUpAfterTheDefaultTimeOut) {
  EXPECT_EQ(PABXCallTimeout(6, 3, 30), 3840);
  Phone(22, "555-0101");
  board->script("555-0101", Sim::NeverReports());
  Queue("002200001_PN000.NP5", "7\r\n");
  StartQueueTimer(500);
  sim.advance(1000ms);  // taken, then placed
  ASSERT_EQ(Line(0).State, 4);
  ASSERT_EQ(board->activeCalls(), 1u);
  sim.advance(191500ms);  // 3830 ticks since the call was placed
  EXPECT_EQ(Line(0).State, 4);
  EXPECT_FALSE(Reported());
  sim.advance(1200ms);  // beyond 3840
  EXPECT_NE(Line(0).State, 4);
  sim.advance(2000ms);
  StopQueueTimer();
  EXPECT_EQ(Line(0).State, 0);
  EXPECT_EQ(Line(0).LineStatus, platform::kLineCallEnded);
  EXPECT_EQ(board->activeCalls(), 0u) << "the board lets go of the call";
  EXPECT_TRUE(board->calls().back().hungUp);
  EXPECT_NE(Archived("PageFailed").find(", 91, 3, Standard Device"), std::string::npos);
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0022"}));
  EXPECT_NE(ErrorLog().find("within 3840 ticks"), std::string::npos) << ErrorLog();
}

TEST_F(PABXVoice, TimeOutOfHugeSettingsIsReachedWithoutWrapping) {
  struct Case {
    int rings, retries, delay;
    int32_t ticks;
  } cases[] = {
      {6, 3, 30, 3840},
      {0, 0, 0, 0},
      {-5, -1, -30, 0},  // negative settings count as 0
      {100, 100, 100, 808000},
      {32767, 32767, 32767, kMaxPABXCallTimeout},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PABXCallTimeout(c.rings, c.retries, c.delay), c.ticks) << c.rings << "/" << c.retries << "/" << c.delay;

  // A time-out beyond 16 bits: the line waits past 32767 ticks and gives up after 808000.
  gSystemSettings.DialoutRings = 100;
  gSystemSettings.DialoutRetry = 100;
  gSystemSettings.DialoutRetryDelay = 100;
  Phone(23, "555-0102");
  board->script("555-0102", Sim::NeverReports());
  Queue("002300001_PN000.NP5", "7\r\n");
  ProcessPABXVoiceOutput();
  ProcessPABXVoiceOutput();
  ASSERT_EQ(Line(0).State, 4);
  Line(0).Ticks = 32767;
  AdvancePABXLineTicks();
  EXPECT_EQ(Line(0).Ticks, 32768);
  Line(0).Ticks = 808000;
  ProcessPABXVoiceOutput();
  EXPECT_EQ(Line(0).State, 4);
  AdvancePABXLineTicks();
  ProcessPABXVoiceOutput();
  EXPECT_EQ(Line(0).State, 6);

  // The counter holds at its largest value.
  Line(0).Ticks = INT32_MAX;
  AdvancePABXLineTicks();
  EXPECT_EQ(Line(0).Ticks, INT32_MAX);
  EXPECT_GT(Line(0).Ticks, PABXCallTimeout(32767, 32767, 32767));
}

// A line's counter read after any number of ticks holds what advancing it on
// every tick would have made of it, held at its largest value; one set again
// starts over from the value given.
TEST_F(PABXVoice, LineCountersReadAsIfAdvancedOnEveryTick) {
  Lines("222");
  for (const int32_t start : {int32_t{-5}, int32_t{0}, int32_t{32767}, INT32_MAX - 2, INT32_MAX}) {
    for (const int ticks : {0, 1, 3, 70000}) {
      SCOPED_TRACE(std::to_string(start) + " + " + std::to_string(ticks));
      Line(1).Ticks = start;
      int32_t expected = start;
      for (int k = 0; k < ticks; ++k) {
        AdvancePABXLineTicks();
        if (expected < INT32_MAX) ++expected;
      }
      EXPECT_EQ(static_cast<int32_t>(Line(1).Ticks), expected);
      EXPECT_EQ(static_cast<int32_t>(Line(0).Ticks), static_cast<int32_t>(Line(2).Ticks));
    }
  }
  Line(1).Ticks = 0;
  AdvancePABXLineTicks();
  Line(1).Ticks = 0;
  EXPECT_EQ(static_cast<int32_t>(Line(1).Ticks), 0);
  AdvancePABXLineTicks();
  EXPECT_EQ(static_cast<int32_t>(Line(1).Ticks), 1);
}

TEST_F(PABXVoice, NoNumberOrNothingToPlayFailsAtOnceWithoutACall) {
  Recorded(3, SilentWaveFile(80), /*active=*/false);
  Phone(24, "   ");
  Phone(25, "555-0103");
  struct Case {
    const char* file;
    const char* text;
    const char* log;
  } cases[] = {
      {"002400001_PN000.NP5", "7", "has no dial-out number"},
      {"002500001_PN000.NP5", "0", "no recorded message"},
      {"002500001_PN000.NP5", "101", "no recorded message"},
      {"002500001_PN000.NP5", "3", "no recorded message"},  // not active
      {"002500001_PN000.NP5", "9", "no recorded message"},  // active, no file
  };
  gVoiceMessages[8].Active = "Y";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.text);
    std::filesystem::remove_all(data + "/MsgArchive");
    Queue(c.file, std::string(c.text) + "\r\n");
    for (int i = 0; i < 5; ++i) ProcessPABXVoiceOutput();  // take, no call, report, finish, remove
    EXPECT_EQ(Line(0).State, 0);
    EXPECT_NE(Archived("PageFailed").find(", 91, 3, Standard Device"), std::string::npos);
    EXPECT_EQ(Archived("PageSent"), "");
    EXPECT_TRUE(List(Folder("PABXOut")).empty());
  }
  EXPECT_EQ(board->offers(), 0);
  // One failure row each, no row of a call made.
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0024", "0025", "0025", "0025", "0025"}));
  EXPECT_TRUE(OtherRows(monitor).empty());
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("002400001_PN000.NP5", "device 0024 has no dial-out number")), 1u)
      << ErrorLog();
  EXPECT_NE(ErrorLog().find("has no dial-out number"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("is missing"), std::string::npos) << ErrorLog();
}

TEST_F(PABXVoice, OnlyDialOutLinesCarryCalls) {
  Lines("1");
  Phone(26, "555-0104");
  board->script("555-0104", Sim::Answers(1));
  Queue("002600001_PN000.NP5", "7\r\n");
  StartQueueTimer(500);
  sim.advance(60s);
  EXPECT_EQ(List(Folder("PABXOut")).size(), 1u) << "a dial-in line never takes a message";
  EXPECT_EQ(board->offers(), 0);

  // Two dial-out lines beside dial-in ones: each takes a message of its own.
  StopQueueTimer();
  Lines("1212");
  Queue("002600002_PN000.NP5", "7\r\n");
  StartQueueTimer(500);
  sim.advance(1000ms);
  ASSERT_EQ(board->calls().size(), 2u);
  EXPECT_EQ(board->calls()[0].line, 1);
  EXPECT_EQ(board->calls()[1].line, 3);
  EXPECT_EQ(Line(0).State, 0);
  EXPECT_EQ(Line(2).State, 0);
  sim.advance(10s);
  StopQueueTimer();
  EXPECT_EQ(Line(1).State, 0);
  EXPECT_EQ(Line(3).State, 0);
  EXPECT_EQ(std::filesystem::directory_iterator(data + "/MsgArchive/PageSent") == std::filesystem::directory_iterator(),
            false);
  EXPECT_TRUE(List(Folder("PABXOut")).empty());
}

TEST_F(PABXVoice, BusyBoardIsOfferedTheCallAgain) {
  Phone(27, "555-0105");
  Sim::Script s = Sim::Answers(1);
  s.notNowOffers = 3;
  board->script("555-0105", s);
  Queue("002700001_PN000.NP5", "7\r\n");
  ProcessPABXVoiceOutput();  // take
  for (int i = 0; i < 3; ++i) {
    ProcessPABXVoiceOutput();
    EXPECT_EQ(Line(0).State, 2) << "the board cannot place it yet";
  }
  // A long wait for the board does not eat into the call's own time.
  sim.advance(300s);
  EXPECT_GT(Line(0).Ticks, PABXCallTimeout(6, 3, 30));
  ProcessPABXVoiceOutput();
  EXPECT_EQ(Line(0).State, 4);
  EXPECT_EQ(board->offers(), 4);
  EXPECT_EQ(board->calls().size(), 1u);
  const auto spent = RunUntilReported();
  EXPECT_LE(spent, 10s);
  EXPECT_TRUE(board->calls().back().delivered);
  EXPECT_NE(Archived("PageSent").find("Pre-Recorded Voice Message 007"), std::string::npos);
}

TEST_F(PABXVoice, VoiceMessageIsPlayedFromItsCopyWhichGoesAfterTheReport) {
  Phone(28, "555-0106", "7", "2");
  board->script("555-0106", Sim::Answers(1));
  Queue("002800001_PN000.WA5", SilentWaveFile(16000));  // two seconds
  const std::string copy = Folder("PABXOut") + "/Voice/002800001_PN000.WA5";
  ProcessPABXVoiceOutput();
  EXPECT_EQ(Line(0).State, 2);
  EXPECT_TRUE(files::Exists(copy));
  EXPECT_EQ(List(Folder("PABXOut")), std::vector<std::string>{".InHand.002800001_PN000.WA5"})
      << "the queue file stays in hand until its end is recorded";
  ProcessPABXVoiceOutput();
  ASSERT_EQ(board->calls().size(), 1u);
  EXPECT_EQ(board->calls()[0].soundFile, copy);
  RunUntilReported();
  EXPECT_TRUE(board->calls()[0].delivered);
  EXPECT_FALSE(files::Exists(copy));
  EXPECT_TRUE(List(Folder("PABXOut")).empty());
  EXPECT_NE(Archived("PageSent").find("User Recorded Voice Message"), std::string::npos) << Archived("PageSent");
}

TEST_F(PABXVoice, EventTextsByAudioType) {
  gSpeechVoices.push_back({1, "002900001_PN000", "Smoke in ward 3", true});
  struct Case {
    const char* type;
    const char* receiver;
    const char* file;
    const char* content;
    const char* text;
  } cases[] = {
      {"7", "1", "002900001_PN000.NP5", "7\r\n", "Pre-Recorded Voice Message 007"},
      {"7", "3", "002900001_PN000.VO5", "", "Voice Message (Text to Speech): Smoke in ward 3"},
      {"7", "9", "002900001_PN000.NP5", "007\r\n", ", 0029, 7\r\n"},  // the text as its number
      {"4", "2", "002900001_PN000.NP5", "7\r\n", ", 0029, 7\r\n"},  // an alphanumeric pager
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::remove_all(data + "/MsgArchive");
    Phone(29, "555-0107", c.type, c.receiver);
    board->script("555-0107", Sim::Answers(0));
    Queue(c.file, std::string(c.content) == "" ? SilentWaveFile(8) : std::string(c.content));
    RunUntilReported();
    EXPECT_NE(Archived("PageSent").find(c.text), std::string::npos) << Archived("PageSent");
  }
}

// A device deleted after its page was queued, or never there, can take no
// page: archived as failed. A device of another service is dropped.
TEST_F(PABXVoice, DeletedOrMissingDevicesFailAndForeignDevicesAreDropped) {
  DeviceRecord gone = Phone(30, "555-0108");
  Save(Device(31, "7", "1", "A"));
  Queue("003000001_PN000.NP5", "7\r\n");
  Queue("003000002_PN000.WA5", SilentWaveFile(8));
  Queue("003100001_PN000.NP5", "7\r\n");
  // A voice page whose call a stop cut short when its device still dialled
  // out: the copy the call left behind goes with it.
  Queue("003100002_PN000.WA5", SilentWaveFile(8));
  files::MakeDirs(Folder("PABXOut/Voice"));
  WriteText(Folder("PABXOut/Voice/003100002_PN000.WA5"), SilentWaveFile(8));
  Queue("009900001_PN000.NP5", "7\r\n");  // never a device
  // Deleted after it was queued.
  gone.Deleted = "Y";
  Save(gone);
  for (int i = 0; i < 10; ++i) ProcessPABXVoiceOutput();
  EXPECT_EQ(Line(0).State, 0);
  EXPECT_TRUE(List(Folder("PABXOut")).empty());
  EXPECT_TRUE(List(Folder("PABXOut/Voice")).empty());
  EXPECT_EQ(board->offers(), 0);
  const std::string log = ErrorLog();
  for (const char* name : {"003000001_PN000.NP5", "003000002_PN000.WA5"})
    EXPECT_NE(log.find(std::string("Queue file ") + name + " was not sent: device 0030 is not in the device file"),
              std::string::npos)
        << log;
  EXPECT_NE(log.find("Queue file 009900001_PN000.NP5 was not sent: device 0099 is not in the device file"),
            std::string::npos)
      << log;
  for (const char* name : {"003100001_PN000.NP5", "003100002_PN000.WA5"})
    EXPECT_EQ(Occurrences(log, FailedPageLine(name, "device 0031 is not a telephone dial-out device")), 1u) << log;
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{
                                 {"0030", {"1", "1"}}, {"0031", {"1", "1"}}, {"0099", {"1"}}}));
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0030", "0030", "0031", "0031", "0099"}));
  EXPECT_TRUE(OtherRows(monitor).empty());
}

TEST_F(PABXVoice, WithoutABoardEveryCallFailsAndIsLogged) {
  SetTelephony(nullptr);
  Phone(32, "555-0109");
  Queue("003200001_PN000.NP5", "7\r\n");
  for (int i = 0; i < 5; ++i) ProcessPABXVoiceOutput();
  EXPECT_EQ(Line(0).State, 0);
  EXPECT_NE(Archived("PageFailed").find(", 91, 3, Standard Device"), std::string::npos);
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0032"}));
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("003200001_PN000.NP5", "no telephony board is installed")), 1u)
      << ErrorLog();
}

TEST_F(PABXVoice, FailingLineIsLoggedAndTheOthersGoOn) {
  Lines("22");
  Phone(33, "555-0110", "7", "2");
  board->fallback = Sim::Answers(0);
  Queue("003300001_PN000.NP5", "7\r\n");
  Queue("003300002_PN000.WA5", SilentWaveFile(8));
  // The copy of a voice message cannot be made.
  files::MakeDirs(Folder("PABXOut/Voice"));
  ReadOnlyFolder readOnly(Folder("PABXOut/Voice"));
  if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse new files (root without the immutable flag?)";
  ProcessPABXVoiceOutput();
  EXPECT_EQ(Line(0).State, 2);
  EXPECT_EQ(Line(1).State, 0) << "the failing step keeps its state";
  EXPECT_FALSE(Line(1).Busy);
  ProcessPABXVoiceOutput();
  EXPECT_EQ(Line(0).State, 4) << "the line before goes on";
  // The voice message stays queued; the text page line 1 calls with is in hand.
  EXPECT_EQ(List(Folder("PABXOut")),
            (std::vector<std::string>{".InHand.003300001_PN000.NP5", "003300002_PN000.WA5"}));
  EXPECT_NE(ErrorLog().find("(telephone line 2)"), std::string::npos) << ErrorLog();
}

// A file that cannot be removed when a call has ended never holds up the
// line: a text page held under its queue name (its folder refused the rename)
// is set aside once, told once; a voice call's copy that cannot be removed is
// told once and left. Each time the line is free at once and calls the next
// page, and nothing is logged again on the passes after.
TEST_F(PABXVoice, FileThatCannotBeRemovedFreesTheLineOnce) {
  struct Case {
    const char* name;
    const char* first;
    const char* readOnly;  // below PABXOut, made unchangeable once the first page is taken
    const char* told;      // the one log line of the file that stays
    std::vector<std::string> left;
  } cases[] = {
      {"text page held under its queue name", "003400001_PN000.NP5", "",
       "Queue file 003400001_PN000.NP5 has ended but cannot be removed",
       {"003400001_PN000.NP5", "003400002_PN000.NP5"}},
      {"voice call's copy", "003400001_PN000.WA5", "/Voice",
       "The call's copy of voice message 003400001_PN000.WA5 could not be removed", {"Voice/003400001_PN000.WA5"}},
  };
  Phone(34, "555-0111", "7", "2");
  board->fallback = Sim::Answers(0);
  Recorded(2, SilentWaveFile(8));  // the text page's number
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Folder("PABXOut"));
    std::filesystem::remove_all(data + "/MsgArchive");
    const size_t callsBefore = board->calls().size();
    const std::string logBefore = ErrorLog();
    Queue(c.first, std::string(c.first).ends_with(".WA5") ? SilentWaveFile(8) : std::string("2\r\n"));
    Queue("003400002_PN000.NP5", "2\r\n");
    files::MakeDirs(Folder("PABXOut/Voice"));
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (std::string(c.readOnly).empty()) readOnly = std::make_unique<ReadOnlyFolder>(Folder("PABXOut"));
    ProcessPABXVoiceOutput();
    ASSERT_EQ(Line(0).State, 2);
    if (!readOnly) readOnly = std::make_unique<ReadOnlyFolder>(Folder("PABXOut") + c.readOnly);
    if (!readOnly->ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes";
    StartQueueTimer(500);
    for (int k = 0; k < 120 && Occurrences(Archived("PageSent"), "0034") < 2; ++k) sim.advance(500ms);
    // Twenty more passes: nothing more is called, logged or archived.
    sim.advance(10s);
    StopQueueTimer();
    EXPECT_EQ(board->calls().size(), callsBefore + 2);
    EXPECT_EQ(Occurrences(Archived("PageSent"), "0034"), 2u) << Archived("PageSent");
    EXPECT_EQ(Line(0).State, 0);
    const std::string log = ErrorLog().substr(logBefore.size());
    EXPECT_EQ(Occurrences(log, c.told), 1u) << log;
    EXPECT_EQ(Occurrences(log, "telephone line 1"), 0u) << log;
    EXPECT_EQ(FilesBelow(Folder("PABXOut")), c.left);
  }
}

TEST_F(PABXVoice, ResetOfSharedStateFreesTheLinesAndForgetsTheBoard) {
  Line(0).State = 4;
  ResetServerState();
  EXPECT_TRUE(gPABXLineStates.empty());
  EXPECT_EQ(CurrentTelephony(), nullptr);
}

}  // namespace
}  // namespace orv::test

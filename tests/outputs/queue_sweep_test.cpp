// No queue file waits in a service folder for ever: every kind and priority
// of queue file, in every service folder, with no device able to take it, is
// sent or archived as a failed page within the timers of its service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "outputs/pabx_voice.h"
#include "outputs/service_folders.h"
#include "outputs/timed_outputs.h"
#include "monitor/failure_rows.h"
#include "queue/pccard.h"
#include "queue/queue_files.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_fixture.h"
#include "support/ended_page.h"
#include "queue/queue_sweep.h"
#include "records/tables.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// An 8-bit mono PCM WAV file of a few samples.
std::string SmallWave() {
  const std::string samples(16, '\x80');
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  };
  auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  return "RIFF" + le32(36 + static_cast<uint32_t>(samples.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
         le32(8000) + le32(8000) + le16(1) + le16(8) + "data" + le32(static_cast<uint32_t>(samples.size())) + samples;
}

class QueueSweep : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    ResetTimedOutputs();
    ResetPABXVoiceOutput();
    gDatabaseExists = true;
    for (auto& card : gTransmitterCards) card = TransmitterCardSlot{};
    gTransmitterCards[0].State = 1;  // card 1 opened; the others not
  }
  void TearDown() override {
    ResetTimedOutputs();
    ResetPABXVoiceOutput();
    for (auto& card : gTransmitterCards) card = TransmitterCardSlot{};
    QueueTest::TearDown();
  }
  // One queue file of every kind and priority for device 0077, which is not
  // in the device file.
  int DropEveryKind(const std::string& folderName) {
    const std::string folder = Folder(folderName);
    files::MakeDirs(folder);
    int n = 0;
    for (const char* kind : {"NP", "VO", "WA"}) {
      for (int p = 0; p <= 9; ++p) {
        const std::string digits = vb::ZeroPad(10000 + n, 5);
        const std::string body = std::string(kind) == "NP" ? "Page " + std::to_string(n) + "\r\n"
                                 : std::string(kind) == "WA" ? SmallWave()
                                                             : std::string(64, '\x80');
        WriteText(files::Join(folder, queuefiles::QueueFileName("0077", digits, "PN000", kind, p)), body);
        ++n;
      }
    }
    return n;
  }
  // The queue files left anywhere below the queue folder.
  std::vector<std::string> Left() {
    std::vector<std::string> out;
    for (const std::string& n : FilesBelow(data + "/MsgQueue"))
      if (queuefiles::HasQueueKind(n)) out.push_back(n);
    return out;
  }
  // The failed-page archive, by reason code.
  std::map<std::string, int> FailedByReason() {
    std::map<std::string, int> out;
    for (const std::string& n : List(data + "/MsgArchive/PageFailed")) {
      const std::string line = ReadText(data + "/MsgArchive/PageFailed/" + n);
      // date, source, reason, ...
      const size_t c1 = line.find(',');
      const size_t c2 = line.find(',', c1 + 1);
      const size_t c3 = line.find(',', c2 + 1);
      ++out[vb::Trim(line.substr(c2 + 1, c3 - c2 - 1))];
    }
    return out;
  }
  // The outputs at their timers' pace, on the simulated clock: the PC-card
  // queue and the timed outputs every 500 ms, the sweep every second.
  void RunFor(std::chrono::seconds span) {
    const auto end = sim.steadyNow() + span;
    int step = 0;
    while (sim.steadyNow() < end) {
      sim.advance(500ms);
      for (int card = 1; card <= 4; ++card) ProcessPCCardQueue(card);
      ProcessPCAudioOutput();
      ProcessPABXVoiceOutput();
      ProcessEmailOutput();
      if (++step % 2 == 0) SweepUnservedFolders(ServiceFolderServed);
    }
  }
};

TEST_F(QueueSweep, EveryKindInEveryFolderIsSentOrArchivedAsFailed) {
  // Served: card 1, the PC audio and the e-mail output. Not served: cards 2
  // to 4 (not opened), the carriers and the serial output (no port), the
  // telephone output (no line).
  const std::vector<std::string> served = {"PCCardTX/TX1", "AudioOut", "Email"};
  const std::vector<std::string> unserved = {"PCCardTX/TX2", "Widearea", "Leased", "TNPP", "SerialOut/COM001",
                                             "PABXOut"};
  int servedFiles = 0, unservedFiles = 0;
  for (const std::string& f : served) servedFiles += DropEveryKind(f);
  for (const std::string& f : unserved) unservedFiles += DropEveryKind(f);

  // The served folders are done within their own timers; the others wait out
  // the grace a port or card has to come back.
  RunFor(kUnservedGrace - 10s);
  for (const std::string& f : served) EXPECT_TRUE(List(Folder(f)).empty()) << f;
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"1", servedFiles}}));
  for (const std::string& f : unserved) EXPECT_EQ(List(Folder(f)).size(), 30u) << f;

  RunFor(30s);
  EXPECT_EQ(Left(), std::vector<std::string>{});
  EXPECT_EQ(FailedByReason(),
            (std::map<std::string, int>{{"1", servedFiles}, {"2", unservedFiles}}));
  // Nothing of the voice files is left beside them either.
  for (const std::string& f : served) EXPECT_EQ(List(Folder(f)), std::vector<std::string>{}) << f;
}

// The telephone folder is served only while a line is set to dial out: with
// the lines of a new installation (none dials out) its pages fail as in any
// folder that nothing serves.
TEST_F(QueueSweep, TheTelephoneFolderIsServedOnlyByADialOutLine) {
  struct Case {
    std::vector<std::string> lineTypes;
    bool served;
  } cases[] = {{{}, false}, {{"1", "1", "1"}, false}, {{"1", " ", "1"}, false}, {{"1", "2"}, true}};
  for (const Case& c : cases) {
    gPABXLines.assign(c.lineTypes.size(), PabxLineRecord{});
    for (size_t i = 0; i < c.lineTypes.size(); ++i) gPABXLines[i].LineType = c.lineTypes[i];
    gPABXLineStates.assign(c.lineTypes.size(), PABXLineState{});
    EXPECT_EQ(ServiceFolderServed("PABXOut"), c.served) << c.lineTypes.size();
  }
  gPABXLines.assign(8, PabxLineRecord{});
  for (auto& line : gPABXLines) line.LineType = "1";
  gPABXLineStates.assign(8, PABXLineState{});
  DropEveryKind("PABXOut");
  RunFor(kUnservedGrace + 10s);
  EXPECT_TRUE(List(Folder("PABXOut")).empty());
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"2", 30}}));
}

// Pages that begin to wait in a folder nothing serves are told at once, in
// the log and to the status line: the folder, how many wait, when the first
// fails. Pages that keep waiting are not told again; new ones are. The
// status line's notice follows the count and ends when no page waits.
TEST_F(QueueSweep, PagesWaitingUnservedAreToldAtOnce) {
  std::vector<UnservedNotice> notices;
  const auto sweep = [&] {
    SweepUnservedFolders(ServiceFolderServed, [&](const UnservedNotice& n) { notices.push_back(n); });
  };
  files::MakeDirs(Folder("TNPP"));
  WriteText(Folder("TNPP") + "/007711111_PN000.NP5", "One\r\n");
  WriteText(Folder("TNPP") + "/007722222_PN000.NP5", "Two\r\n");
  sim.setNow(vb::FromOleDateLocal(vb::ToOleDate(vb::DateParts{2026, 12, 14, 9, 30, 0})));
  sweep();
  ASSERT_EQ(notices.size(), 1u);
  const std::string told =
      "2 page(s) wait in MsgQueue/TNPP, which no transmitter, port or line serves now: unless it is served again, "
      "each is archived as failed (TX N/A) 5 minutes after it came, the first at 09:35:00.";
  EXPECT_EQ(notices[0].line, "TNPP: 2 page(s) unserved, first fails (TX N/A) at 09:35:00");
  EXPECT_EQ(notices[0].whole, told);
  EXPECT_TRUE(notices[0].arrived);
  EXPECT_NE(ErrorLog().find(told), std::string::npos) << ErrorLog();
  sim.advance(60s);
  sweep();
  EXPECT_EQ(notices.size(), 1u) << "the same pages are not told again";
  WriteText(Folder("TNPP") + "/007733333_PN000.NP5", "Three\r\n");
  files::MakeDirs(Folder("Leased"));
  WriteText(Folder("Leased") + "/007744444_PN000.NP5", "Four\r\n");
  sweep();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[1].arrived);
  // The folder whose first page fails first leads; the others are counted.
  EXPECT_EQ(notices[1].line,
            "TNPP and 1 more: 4 page(s) unserved, first fails (TX N/A) at 09:35:00");
  EXPECT_EQ(notices[1].whole,
            "3 page(s) wait in MsgQueue/TNPP, which no transmitter, port or line serves now: unless it is served "
            "again, each is archived as failed (TX N/A) 5 minutes after it came, the first at 09:35:00.\n"
            "1 page(s) wait in MsgQueue/Leased, which no transmitter, port or line serves now: unless it is served "
            "again, each is archived as failed (TX N/A) 5 minutes after it came, the first at 09:36:00.");
  // The two first pages fail: the notice follows, with nothing new told.
  sim.advance(kUnservedGrace - 60s);
  sweep();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_FALSE(notices[2].arrived);
  EXPECT_EQ(notices[2].line,
            "Leased and 1 more: 2 page(s) unserved, first fails (TX N/A) at 09:36:00");
  // The last ones fail: the notice ends, once.
  sim.advance(60s);
  sweep();
  sweep();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[3].line, "");
  EXPECT_EQ(notices[3].whole, "");
  EXPECT_EQ(Left(), std::vector<std::string>{});
}

// A name claimed by a placement whose file never came (an empty file
// without permissions: a server killed between its claim and its rename)
// is no page. Beside a real page in a folder that nothing serves, only the
// real page is counted in the notice and kept in the list of waiting pages,
// and it fails once; the claim is never counted nor failed.
TEST_F(QueueSweep, ANameClaimedWhoseFileNeverCameIsNoWaitingPage) {
  std::vector<UnservedNotice> notices;
  const auto sweep = [&] {
    SweepUnservedFolders(ServiceFolderServed, [&](const UnservedNotice& n) { notices.push_back(n); });
  };
  files::MakeDirs(Folder("Widearea"));
  WriteText(Folder("Widearea") + "/007711111_PN000.NP5", "Real\r\n");
  const std::string claim = Folder("Widearea") + "/007722222_PN000.NP5";
  const int fd = ::open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ::close(fd);
  sweep();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].line.rfind("Widearea: 1 page(s) unserved", 0), 0u) << notices[0].line;
  const std::string waiting = ReadText(programDir.file("UnservedSince.txt"));
  EXPECT_NE(waiting.find("007711111_PN000.NP5"), std::string::npos) << waiting;
  EXPECT_EQ(waiting.find("007722222"), std::string::npos) << waiting;
  for (int pass = 0; pass < 3; ++pass) {
    sim.advance(kUnservedGrace);
    sweep();
  }
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"2", 1}}));
  EXPECT_EQ(Occurrences(ErrorLog(), "007722222"), 0u) << ErrorLog();
  EXPECT_EQ(notices.back().line, "");
  EXPECT_EQ(List(Folder("Widearea")), std::vector<std::string>{"007722222_PN000.NP5"}) << "the claim is its placer's";
}

// A folder served by equipment that does not answer (a leased line's
// terminal switched off) holds its pages as one that nothing serves, from the
// start of the silence: the notice names the equipment and counts the page
// its output holds; each waiting page fails (No Connect) once both it and the
// silence are five minutes old; the page in hand is left to its output. The
// notice ends when the equipment answers again.
TEST_F(QueueSweep, PagesWaitingForSilentEquipmentFailFiveMinutesIntoTheSilence) {
  std::vector<UnservedNotice> notices;
  std::optional<SilentEquipment> silent;
  const auto sweep = [&] {
    SweepUnservedFolders(
        [](const std::string&) { return true; }, [&](const UnservedNotice& n) { notices.push_back(n); },
        [&](const std::string& folder) { return folder == "Leased" ? silent : std::nullopt; });
  };
  files::MakeDirs(Folder("Leased"));
  const std::string held = Folder("Leased") + "/.InHand.007711111_PN000.NP5";
  WriteText(held, "One\r\n");
  WriteText(Folder("Leased") + "/007722222_PN000.NP5", "Two\r\n");
  // Ended, its archive line waiting: no page that waits.
  const std::string ended = Folder("Leased") + "/007700000_PN000.NP5";
  WriteText(ended, "Ended\r\n");
  ASSERT_FALSE(test::EndWithLineWaiting(ended, data).empty());
  sim.setNow(vb::FromOleDateLocal(vb::ToOleDate(vb::DateParts{2026, 12, 14, 9, 30, 0})));
  sweep();
  EXPECT_TRUE(notices.empty()) << "a terminal that answers holds nothing up";
  silent = SilentEquipment{sim.steadyNow(), "the terminal on COM 1"};
  sweep();
  ASSERT_EQ(notices.size(), 1u);
  const std::string told =
      "2 page(s) wait in MsgQueue/Leased for the terminal on COM 1, which does not answer: unless it answers again, "
      "each is archived as failed (No Connect) once it has waited 5 minutes and the silence has lasted as long, the "
      "first at 09:35:00.";
  EXPECT_EQ(notices[0].line, "Leased: 2 page(s) wait, no answer from the terminal on COM 1, first fails (No Connect) at "
                             "09:35:00");
  EXPECT_EQ(notices[0].whole, told);
  EXPECT_NE(ErrorLog().find(told), std::string::npos) << ErrorLog();
  sim.advance(100s);
  WriteText(Folder("Leased") + "/007733333_PN000.NP5", "Three\r\n");
  sweep();
  sim.advance(kUnservedGrace - 101s);
  sweep();
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{})) << "not before five minutes of silence";
  sim.advance(2s);
  sweep();
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"3", 1}}));
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("007722222_PN000.NP5",
                                                   "the terminal on COM 1 did not answer for 5 minutes")),
            1u)
      << ErrorLog();
  // The output ends the page it holds; the last came 100 s into the silence.
  EXPECT_EQ(Left(), (std::vector<std::string>{"Leased/.Ended.007700000_PN000.NP5", "Leased/.InHand.007711111_PN000.NP5",
                                              "Leased/007733333_PN000.NP5"}));
  // The terminal answers: nothing waits on it any longer.
  silent.reset();
  sweep();
  EXPECT_EQ(notices.back().line, "");
  sim.advance(kUnservedGrace);
  sweep();
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"3", 1}}));
}

// The five minutes count from when the page came into its folder, also when
// the server restarts while the page waits: a restart does not lengthen them,
// and a page that came after the restart still gets its whole five minutes.
TEST_F(QueueSweep, ARestartInTheMiddleOfTheGraceDoesNotLengthenIt) {
  files::MakeDirs(Folder("Widearea"));
  WriteText(Folder("Widearea") + "/007711111_PN000.NP5", "Before\r\n");
  SweepUnservedFolders(ServiceFolderServed);
  sim.advance(180s);
  SweepUnservedFolders(ServiceFolderServed);

  Restart();
  WriteText(Folder("Widearea") + "/007722222_PN000.NP5", "After\r\n");
  std::vector<UnservedNotice> notices;
  SweepUnservedFolders(ServiceFolderServed, [&](const UnservedNotice& n) { notices.push_back(n); });
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].arrived) << "told again after the start";
  EXPECT_NE(notices[0].line.find(": 2 page(s) unserved"), std::string::npos) << notices[0].line;

  sim.advance(119s);
  SweepUnservedFolders(ServiceFolderServed);
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{})) << "not before its five minutes";
  sim.advance(2s);
  SweepUnservedFolders(ServiceFolderServed);
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"2", 1}}));
  EXPECT_EQ(Left(), std::vector<std::string>{"Widearea/007722222_PN000.NP5"});
  sim.advance(180s);
  SweepUnservedFolders(ServiceFolderServed);
  EXPECT_EQ(Left(), std::vector<std::string>{});
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"2", 2}}));
  EXPECT_FALSE(files::Exists(gProgramFolder + "/UnservedSince.txt")) << "nothing left to remember";
}

// The five minutes count from when the page came into its folder (the time
// its file was made there), not from the first pass that found it: a server
// busy with a backlog, or stopped and started again, before any pass or
// between two, fails the page at the first pass after its five minutes. The
// wait is logged when it begins and when it ends, once each across the
// restart.
TEST_F(QueueSweep, APageFailsFiveMinutesAfterItCameWhateverThePassesBefore) {
  struct Case {
    const char* what;
    std::vector<std::chrono::seconds> passes;  // after the page came, before 4:59
    int restartAfterPass;                      // -1: none; 0: before the first pass
  } cases[] = {
      {"a busy server's first pass at 4:50", {290s}, -1},
      {"a restart after a pass at 1:00", {60s}, 1},
      {"a restart before any pass, the first at 3:00", {180s}, 0},
      {"a restart between passes at 1:00 and 2:00", {60s, 120s}, 1},
  };
  const std::string counted = "page(s) wait in MsgQueue/TNPP, which no transmitter";
  const std::string ended = "No page waits unserved in MsgQueue/TNPP any longer.";
  const auto occurrences = [&](const std::string& text) {
    const std::string log = ErrorLog();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  // On to the time t after the page came.
  const auto at = [&](SteadyTimePoint start, std::chrono::seconds t) {
    sim.advance(std::chrono::duration_cast<std::chrono::milliseconds>(t - (sim.steadyNow() - start)));
  };
  files::MakeDirs(Folder("TNPP"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int countedBefore = occurrences(counted), endedBefore = occurrences(ended);
    const auto came = sim.now();
    const auto start = sim.steadyNow();
    const std::string page = Folder("TNPP") + "/007711111_PN000.NP5";
    WriteText(page, "Waiting\r\n");
    const timespec made[2] = {{std::chrono::system_clock::to_time_t(came), 0},
                              {std::chrono::system_clock::to_time_t(came), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), made, 0), 0);
    for (size_t k = 0; k < c.passes.size(); ++k) {
      if (c.restartAfterPass == static_cast<int>(k)) Restart();
      at(start, c.passes[k]);
      SweepUnservedFolders(ServiceFolderServed);
    }
    if (c.restartAfterPass == static_cast<int>(c.passes.size())) Restart();
    at(start, 299s);
    SweepUnservedFolders(ServiceFolderServed);
    EXPECT_EQ(Left(), std::vector<std::string>{"TNPP/007711111_PN000.NP5"}) << "not before its five minutes";
    sim.advance(2s);
    SweepUnservedFolders(ServiceFolderServed);
    EXPECT_EQ(Left(), std::vector<std::string>{}) << "failed at 5:01";
    EXPECT_EQ(occurrences(counted) - countedBefore, 1) << ErrorLog();
    EXPECT_EQ(occurrences(ended) - endedBefore, 1) << ErrorLog();
    sim.advance(60s);
  }
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"2", 4}}));
}

// A folder whose port comes back within the grace keeps its pages.
TEST_F(QueueSweep, AFolderServedAgainWithinTheGraceKeepsItsPages) {
  DropEveryKind("PCCardTX/TX2");
  RunFor(kUnservedGrace - 10s);
  gTransmitterCards[1].State = 1;
  // Served again: its files go the card's way (device 0077 is unknown).
  RunFor(30s);
  EXPECT_TRUE(List(Folder("PCCardTX/TX2")).empty());
  EXPECT_EQ(FailedByReason(), (std::map<std::string, int>{{"1", 30}}));
}

}  // namespace
}  // namespace orv::test

// Monthly consolidation: byte-exact monthly files with one header each,
// lines sent to the month of their date, bad and foreign files, files left
// by the archive writers, a read-only monthly file and a full disk, kills in
// the middle of a run, journals of either form that are not believed (cut,
// damaged, a deleted day file's name taken), settled from the files or told
// with a way that loses no line, runs that meet another here or on the
// partner server, and the nightly upkeep's run beside the window's thread,
// on a share that hangs too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "app/hanging_share.h"
#include "cut_runs.h"
#include "console/menus.h"
#include "console/status_line.h"
#include "core/folder_probe.h"
#include "core/work_runner.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "queue/plans.h"
#include "records/device_table.h"
#include "reports/monthly_archives.h"
#include "reports/report_dates.h"
#include "reports_fixture.h"
#include "support/busy_machine.h"
#include "support/day_files.h"

namespace orv::test {
namespace {

const std::string kDayHeader = std::string(kEventArchiveHeader) + "\r\n";
const std::string kDsvHeader = std::string(kSupervisionArchiveHeader) + "\r\n";

class MonthlyArchivesTest : public ReportsTest {
 protected:
  // One run here, on the test's thread as on a work's: the turn, the run,
  // and the log lines it posted, heard.
  ConsolidationResult Consolidate() {
    WorkProgress progress;
    ConsolidationResult result;
    {
      const auto turn = TakeArchiveTurn(data, "the test", progress);
      result = ConsolidateMonthlyArchives(*turn, CurrentArchiveMonth(), progress);
    }
    runtime().pumpEvents();
    return result;
  }
  // The nightly upkeep's run, waited for in real time.
  void Nightly() {
    UpdateMonthlyArchives();
    ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(60)));
  }
  // Moves the test to a new data folder of its own, named name.
  void NewData(const std::string& name) {
    gDatabasePath = data = dataDir.path() + "/" + name;
    archive = data + "/MsgArchive";
    for (const char* f : {"PageSent", "PageFailed", "Alarm", "Wireless", "ExtCOM", "Supervision"})
      files::MakeDirs(archive + "/" + f);
  }
  // A small night: four day files of two months (February and March); the
  // lines they hold.
  std::multiset<std::string> SmallNight() {
    std::multiset<std::string> lines;
    for (int i = 0; i < 4; ++i) {
      const std::string line = std::string(i % 2 ? "03/14/26" : "02/27/26") + " 10:00:0" + std::to_string(i) +
                               ", 52, 000, Standard Device, 000" + std::to_string(i + 1) + ", page " +
                               std::to_string(i);
      Arc("PageSent", vb::ZeroPad(i, 9) + ".ARC", line + "\r\n");
      lines.insert(line);
    }
    return lines;
  }
  // Moves the test to the data folder that a run over this one leaves when
  // it is cut at the count-th call of kind call (test::CutConsolidation);
  // false, why set, when that cannot be made here.
  bool CutHere(const std::string& call, int count, std::string& why) {
    const std::string into = data + "-cut-" + call + std::to_string(count);
    if (!CutConsolidation(data, CurrentArchiveMonth(), call, count, into, why)) return false;
    gDatabasePath = data = into;
    archive = into + "/MsgArchive";
    return true;
  }
  // Every file below MsgArchive/ but the lock file, as its path there ->
  // its bytes.
  std::map<std::string, std::string> ArchiveFiles() const {
    std::map<std::string, std::string> all;
    for (const std::string& f : FilesBelow(archive))
      if (f != kConsolidationLockName) all[f] = ReadText(archive + "/" + f);
    return all;
  }
  // A run over a journal that is not believed, and then the ways its message
  // gives followed as written: either the run settles the batch from the
  // files (every line stored once, no day file or journal left), or it says
  // the journal does not check, with every line still stored or waiting.
  // Then, where a copy that checks is at hand (backup), it is put back, and
  // the next run stores every line once. Else the journal is removed and no
  // archive file deleted by hand: the next run stores every line once but
  // those of the archive files the message named, which stand twice.
  void SettledOrToldWithNoLineLost(std::multiset<std::string> expected, const std::string& backup = {}) {
    const ConsolidationResult result = Consolidate();
    if (!result.done()) {
      EXPECT_EQ(result.state, ConsolidationResult::State::kNotWhole);
      const std::string told = ConsolidationResultText(result);
      EXPECT_NE(told.find("does not check"), std::string::npos) << told;
      EXPECT_NE(ErrorLog().find(told), std::string::npos);
      std::multiset<std::string> kept = StoredLines();
      for (const std::string& f : List("PageSent"))
        for (const std::string& line : TextLines(ReadText(archive + "/PageSent/" + f))) kept.insert(line);
      EXPECT_TRUE(std::includes(kept.begin(), kept.end(), expected.begin(), expected.end())) << "a line is lost";
      if (!backup.empty()) {
        const std::string left = data;
        gDatabasePath = data = left + "-backup";
        archive = data + "/MsgArchive";
        std::filesystem::copy(left, data, std::filesystem::copy_options::recursive);
        WriteText(archive + "/" + kConsolidationJournalName, backup);
        EXPECT_TRUE(Consolidate().done());
        EXPECT_TRUE(StoredLines() == expected) << "with the copy that checks";
        EXPECT_TRUE(List("PageSent").empty());
        gDatabasePath = data = left;
        archive = data + "/MsgArchive";
      }
      const std::string named = "The lines of the archive files ";
      const size_t from = told.find(named);
      std::istringstream names(told.substr(from == std::string::npos ? told.size() : from + named.size()));
      for (std::string name; names >> name && name != "already";) {
        if (name.back() == ',') name.pop_back();
        for (const std::string& line : TextLines(ReadText(archive + "/" + name))) expected.insert(line);
      }
      ASSERT_EQ(::unlink((archive + "/" + kConsolidationJournalName).c_str()), 0);
      EXPECT_TRUE(Consolidate().done());
    }
    EXPECT_TRUE(StoredLines() == expected) << ConsolidationResultText(result);
    EXPECT_TRUE(List("PageSent").empty());
    EXPECT_FALSE(Exists(kConsolidationJournalName));
  }
  // The lines of a text, without their line ends.
  static std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // The lines stored in the monthly event files of February and March.
  std::multiset<std::string> StoredLines() const {
    std::multiset<std::string> all;
    for (const char* m : {"02_2026_DAY.TXT", "03_2026_DAY.TXT"}) {
      if (!files::Exists(archive + "/" + m)) continue;
      const auto lines = MonthlyLines(Monthly(m));
      EXPECT_TRUE(lines) << m << " is torn";
      if (lines) all.insert(lines->begin(), lines->end());
    }
    return all;
  }
};

TEST(ReportDates, ReadsArchiveAndFilterForms) {
  struct Case {
    const char* text;
    bool ok;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  };
  const Case cases[] = {
      {"03/31/26 23:59:58", true, 2026, 3, 31, 23, 59, 58},
      {"3/1/2026", true, 2026, 3, 1, 0, 0, 0},
      {"12/31/99 1:05 PM", true, 2099, 12, 31, 13, 5, 0},
      {"1/2/2027 12:00:00 AM", true, 2027, 1, 2, 0, 0, 0},
      {"02/29/24", true, 2024, 2, 29, 0, 0, 0},
      {"02/29/25", false},
      {"13/01/26", false},
      {"00/10/26", false},
      {"03/32/26", false},
      {"03/10/2", false},
      {"03/10/26 24:00:00", false},
      {"03/10/26 13:00 PM", false},
      {"03/10/26 x", false},
      {"", false},
      {"N/A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vb::DateParts p;
    ASSERT_EQ(ParseReportDate(c.text, p), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.mo);
    EXPECT_EQ(p.day, c.d);
    EXPECT_EQ(p.hour, c.h);
    EXPECT_EQ(p.minute, c.mi);
    EXPECT_EQ(p.second, c.s);
  }
}

TEST_F(MonthlyArchivesTest, FirstRunOfAMonthCreatesTheThreeFilesWithTheirHeaders) {
  SetClock(2026, 3, 1, 3, 0);
  Nightly();
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), kDayHeader);
  EXPECT_EQ(Monthly("03_2026_ERR.TXT"), kDayHeader);
  EXPECT_EQ(Monthly("03_2026_DSV.TXT"), kDsvHeader);
  EXPECT_EQ(StatusText(), "Select device to access...");
  // A second run adds no second header.
  Consolidate();
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), kDayHeader);
  EXPECT_EQ(Monthly("03_2026_DSV.TXT"), kDsvHeader);
}

TEST_F(MonthlyArchivesTest, LinesGoToTheMonthOfTheirDateInPassAndNameOrder) {
  SetClock(2026, 3, 1, 3, 0);
  // The current DAY file exists already; ERR and DSV do not.
  WriteText(archive + "/03_2026_DAY.TXT", kDayHeader + "03/01/26 00:10:00, 52, 000, Standard Device, 0001, old\r\n");
  Arc("PageSent", "0012345678.ARC", "02/28/26 23:59:58, 52, 000, Standard Device, 0012, late evening\r\n");
  Arc("PageSent", "0012000001.ARC", "03/01/26 02:00:00, 52, 000, Standard Device, 0012, night\r\n");
  Arc("Alarm", "00712345.ARC", "03/01/26 01:00:00, 54, 007, Alarm, 007, Status Report: Alarm On\r\n");
  Arc("Wireless", "00354321.ARC", "12/31/25 23:00:00, 55, 003, W, 003, Call\r\n");
  Arc("ExtCOM", "00511111.ARC", "03/01/26 02:30:00, 56, 005, Serial Port Data Stream, 005, a b\r\n");
  Arc("PageFailed", "0012999.arc", "02/27/26 10:00:00, 91, 2, Standard Device, 0012, failed\r\n");
  Arc("PageSent", "notes.txt", "not an archive file");
  Arc("PageSent", "00120empty.ARC", "");
  Arc("PageSent", "00120blank.ARC", "\r\n  \r\n");
  Consolidate();

  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), kDayHeader +
                                            "03/01/26 00:10:00, 52, 000, Standard Device, 0001, old\r\n"
                                            "03/01/26 02:00:00, 52, 000, Standard Device, 0012, night\r\n"
                                            "03/01/26 01:00:00, 54, 007, Alarm, 007, Status Report: Alarm On\r\n"
                                            "03/01/26 02:30:00, 56, 005, Serial Port Data Stream, 005, a b\r\n");
  EXPECT_EQ(Monthly("02_2026_DAY.TXT"),
            kDayHeader + "02/28/26 23:59:58, 52, 000, Standard Device, 0012, late evening\r\n");
  EXPECT_EQ(Monthly("12_2025_DAY.TXT"), kDayHeader + "12/31/25 23:00:00, 55, 003, W, 003, Call\r\n");
  EXPECT_EQ(Monthly("03_2026_ERR.TXT"), kDayHeader);
  EXPECT_EQ(Monthly("02_2026_ERR.TXT"), kDayHeader + "02/27/26 10:00:00, 91, 2, Standard Device, 0012, failed\r\n");
  EXPECT_EQ(List("PageSent"), std::vector<std::string>{"notes.txt"});
  for (const char* f : {"Alarm", "Wireless", "ExtCOM", "PageFailed"}) EXPECT_TRUE(List(f).empty()) << f;
}

TEST_F(MonthlyArchivesTest, EveryLineOfAnEventFileIsKept) {
  SetClock(2026, 4, 10, 12, 0);
  Arc("PageSent", "00011.ARC",
      "04/10/26 08:00:00, 52, 000, Standard Device, 0001, one\r\n\r\n"
      "03/31/26 08:00:00, 52, 000, Standard Device, 0001, two\n04/10/26 09:00:00, 52, 000, Standard Device, 0001, "
      "three");
  Consolidate();
  EXPECT_EQ(Monthly("04_2026_DAY.TXT"), kDayHeader +
                                            "04/10/26 08:00:00, 52, 000, Standard Device, 0001, one\r\n"
                                            "04/10/26 09:00:00, 52, 000, Standard Device, 0001, three\r\n");
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), kDayHeader + "03/31/26 08:00:00, 52, 000, Standard Device, 0001, two\r\n");
}

TEST_F(MonthlyArchivesTest, SupervisionLinesAreSplitByMonthAndTheLogIsLeftAlone) {
  SetClock(2026, 1, 1, 3, 0);
  const std::string a = "0001, 12/31/25 23:50:00, 2, 1, 12/31/25 23:50:05, 3, 0,    , 0 ";
  const std::string b = "0002, 01/01/26 00:05:00, 2, 0, , N/A, 1, No Response from Device, 0";
  Arc("Supervision", "12312025_235959.ARC", a + "\r\n" + b + "\r\n");
  Arc("Supervision", "Rejected Data.log", "garbage\r\n");
  Consolidate();
  EXPECT_EQ(Monthly("12_2025_DSV.TXT"), kDsvHeader + a + "\r\n");
  EXPECT_EQ(Monthly("01_2026_DSV.TXT"), kDsvHeader + b + "\r\n");
  EXPECT_EQ(List("Supervision"), std::vector<std::string>{"Rejected Data.log"});
}

TEST_F(MonthlyArchivesTest, ABadFileIsRenamedAsideAndTheRunGoesOn) {
  SetClock(2026, 5, 2, 3, 0);
  const std::string good = "05/01/26 10:00:00, 52, 000, Standard Device, 0001, fine\r\n";
  Arc("PageSent", "0001a.ARC", "no comma here\r\n");
  Arc("PageSent", "0001b.ARC", "13/45/26 10:00:00, 52, 000, Standard Device, 0001, bad date\r\n");
  Arc("PageSent", "0001c.ARC", good);
  // A supervision file is checked whole: its good first line is not added.
  Arc("Supervision", "05012026_100000.ARC",
      "0001, 05/01/26 10:00:00, 1, 0, , N/A, 1, No Response from Device, 0\r\n0002, xx/01/26 10:00:00, 1\r\n");
  Consolidate();
  EXPECT_EQ(Monthly("05_2026_DAY.TXT"), kDayHeader + good);
  EXPECT_EQ(Monthly("05_2026_DSV.TXT"), kDsvHeader);
  EXPECT_EQ(List("PageSent"), (std::vector<std::string>{"0001a.ARC.BAD", "0001b.ARC.BAD"}));
  EXPECT_EQ(List("Supervision"), std::vector<std::string>{"05012026_100000.ARC.BAD"});
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("0001a.ARC"), std::string::npos);
  EXPECT_NE(log.find("0001b.ARC"), std::string::npos);
  EXPECT_NE(log.find("05012026_100000.ARC"), std::string::npos);
  EXPECT_NE(log.find("ID09"), std::string::npos);
  // The renamed files are not taken again.
  Consolidate();
  EXPECT_EQ(Monthly("05_2026_DAY.TXT"), kDayHeader + good);
}

TEST_F(MonthlyArchivesTest, FilesOfTheArchiveWritersAreConsolidated) {
  SetClock(2026, 6, 30, 23, 59, 59);
  EventRecord e = NewEventRecord();
  e.ReportedBy = 2;
  e.EventKind = 2;
  e.Source = "PN000";
  e.DeviceNo = 12;
  e.MessageLength = 500;
  e.Message = "Hello, world";
  ArchiveEvent(e);
  ArchiveEvent(e, true, "2");
  gDeviceTable.assign(2, DeviceTableEntry{});
  for (int i = 0; i < 2; ++i) {
    auto& d = gDeviceTable[i];
    d.DeviceID = vb::ZeroPad(i + 1, 4);
    d.Deleted = "N";
    d.Supervised = true;
    d.SVTestRequestCount = 1;
    d.SVTestRequestTime = vb::ToOleDate(sim.now());
  }
  ArchiveSupervisionResults();
  // Consolidated at 03:00 on the 1st: every line belongs to June.
  SetClock(2026, 7, 1, 3, 0);
  Consolidate();
  EXPECT_EQ(Monthly("06_2026_DAY.TXT"), kDayHeader + "06/30/26 23:59:59, 52, 000, Standard Device, 0012, Hello  world\r\n");
  EXPECT_EQ(Monthly("06_2026_ERR.TXT"), kDayHeader + "06/30/26 23:59:59, 52, 2, Standard Device, 0012, Hello  world\r\n");
  EXPECT_EQ(Monthly("06_2026_DSV.TXT"),
            kDsvHeader + "0001, 06/30/26 23:59:59, 1, 0, ,N/A, 1, No Response from Device, 0\r\n" +
                "0002, 06/30/26 23:59:59, 1, 0, ,N/A, 1, No Response from Device, 0\r\n");
  EXPECT_EQ(Monthly("07_2026_DAY.TXT"), kDayHeader);
  for (const char* f : {"PageSent", "PageFailed", "Supervision"}) EXPECT_TRUE(List(f).empty()) << f;
}

// Makes a file read-only or writable again (root ignores permissions: the
// immutable flag).
bool SetReadOnly(const std::string& path, bool on) {
  if (::geteuid() != 0) return ::chmod(path.c_str(), on ? 0444 : 0644) == 0;
  return test::SetImmutable(path, on);
}

TEST_F(MonthlyArchivesTest, AReadOnlyMonthlyFileIsLoggedAndLosesNothing) {
  SetClock(2026, 3, 15, 3, 0);
  WriteText(archive + "/03_2026_DAY.TXT", kDayHeader);
  const std::string path = archive + "/03_2026_DAY.TXT";
  if (!SetReadOnly(path, true)) GTEST_SKIP() << "cannot make a file read-only here";
  Arc("PageSent", "0001x.ARC", "03/14/26 10:00:00, 52, 000, Standard Device, 0001, kept\r\n");
  const ConsolidationResult result = Consolidate();
  SetReadOnly(path, false);
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), kDayHeader);
  EXPECT_EQ(List("PageSent"), std::vector<std::string>{"0001x.ARC"});
  // Told as a run that stopped, naming the file and the cause, once.
  EXPECT_EQ(result.state, ConsolidationResult::State::kStopped);
  const std::string told = ConsolidationResultText(result);
  EXPECT_NE(told.find("Path/File access error (opening " + path + ")"), std::string::npos) << told;
  EXPECT_NE(told.find("0 of the 1 archive files were stored"), std::string::npos) << told;
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("ID09"), std::string::npos);
  EXPECT_EQ(log.find(told), log.rfind(told)) << log;
  // The next run, with the file writable again, takes the line.
  Consolidate();
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), kDayHeader + "03/14/26 10:00:00, 52, 000, Standard Device, 0001, kept\r\n");
}

TEST_F(MonthlyArchivesTest, AFullDiskLeavesNoTornLineAndLosesNothing) {
  SetClock(2026, 3, 15, 3, 0);
  // Supervision files of many lines, so that the limit falls inside a file.
  std::string all;
  for (int f = 0; f < 40; ++f) {
    std::string content;
    for (int l = 0; l < 5; ++l) {
      const std::string line = vb::ZeroPad(f * 5 + l, 4) + ", 0" + std::to_string(2 + l % 2) +
                               "/10/26 10:00:00, 1, 0, , N/A, 1, No Response from Device, 0";
      content += line + "\r\n";
    }
    Arc("Supervision", vb::ZeroPad(f, 8) + "_100000.ARC", content);
    all += content;
  }
  // Room for the three headers and a little more.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim{4000, 4000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    Consolidate();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(ErrorLog().find("ID09"), std::string::npos);
  const std::string feb = Monthly("02_2026_DSV.TXT"), mar = Monthly("03_2026_DSV.TXT");
  ASSERT_FALSE(List("Supervision").empty());
  // Whole lines only, and every line either stored or still in its file.
  for (const std::string* m : {&feb, &mar}) {
    ASSERT_GE(m->size(), kDsvHeader.size());
    EXPECT_EQ(m->substr(0, kDsvHeader.size()), kDsvHeader);
    EXPECT_EQ(m->substr(m->size() - 2), "\r\n");
  }
  std::string stored = feb.substr(kDsvHeader.size()) + mar.substr(kDsvHeader.size());
  std::string left;
  for (const auto& n : List("Supervision")) left += ReadText(archive + "/Supervision/" + n);
  auto count = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(count(stored) + count(left), count(all));
  // The next run without the limit finishes the work.
  Consolidate();
  EXPECT_TRUE(List("Supervision").empty());
  EXPECT_EQ(count(Monthly("02_2026_DSV.TXT")) + count(Monthly("03_2026_DSV.TXT")) - 2, count(all));
}

// A run killed (kill -9) again and again in the middle of its batches, at the
// points where a stop cuts it (a batch's journal just written, its monthly
// file grown, its first day files deleted), then a whole run: every line of
// every day file is in its monthly file exactly once, and nothing is left.
TEST_F(MonthlyArchivesTest, KillsInTheMiddleOfRunsLeaveEveryLineOnce) {
  SetClock(2026, 3, 15, 3, 0);
  const std::multiset<std::string> expected = WriteDayFiles(archive + "/PageSent", 6000, 20);
  const std::string monthly = archive + "/03_2026_DAY.TXT";
  int killed = 0;
  for (int round = 0; round < 2; ++round)
    for (CutPoint::Kind kind : {CutPoint::kJournal, CutPoint::kAppended, CutPoint::kDeleted}) {
      CutPoint cut(kind, archive, monthly, archive + "/PageSent");
      SCOPED_TRACE(cut.name());
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        Consolidate();
        ::_exit(0);
      }
      int status = 0;
      for (;;) {
        if (cut.Reached()) {
          ::kill(pid, SIGKILL);
          ++killed;
          ASSERT_EQ(::waitpid(pid, &status, 0), pid);
          break;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        ::poll(nullptr, 0, 1);
      }
    }
  EXPECT_GE(killed, 4);
  EXPECT_TRUE(Consolidate().done());
  const auto stored = MonthlyLines(Monthly("03_2026_DAY.TXT"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), expected.size()) << killed << " kills";
  EXPECT_TRUE(*stored == expected);
  EXPECT_TRUE(List("PageSent").empty());
  EXPECT_FALSE(Exists(kConsolidationJournalName));
}

// The archive's writers write while runs follow one another: in another
// process a page's line, a failed page's and a supervision round's result
// over 300 devices, round after round, and here runs one after the other
// meanwhile. Once the writer has ended and a last run is made, every line
// written is in its monthly file exactly once, and no day file is left.
TEST_F(MonthlyArchivesTest, WritersWritingWhileRunsFollowOneAnotherLoseNoLine) {
  SetClock(2026, 3, 14, 10, 0);
  constexpr int kRounds = 200, kDevices = 300;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    gDeviceTable.assign(kDevices, DeviceTableEntry{});
    for (int r = 1; r <= kRounds; ++r) {
      EventRecord e = NewEventRecord();
      e.ReportedBy = 2;
      e.EventKind = 2;
      e.Source = "PN000";
      e.DeviceNo = 12;
      e.MessageLength = 500;
      e.Message = "round " + std::to_string(r);
      ArchiveEvent(e);
      ArchiveEvent(e, true, "2");
      for (int i = 0; i < kDevices; ++i) {
        DeviceTableEntry& d = gDeviceTable[i];
        d.DeviceID = vb::ZeroPad(i + 1, 4);
        d.Deleted = "N";
        d.Supervised = true;
        d.SVTestRequestCount = static_cast<int16_t>(r);
        d.SVTestRequestTime = vb::ToOleDate(sim.now());
      }
      ArchiveSupervisionResults();
      sim.advance(std::chrono::milliseconds(1000));
    }
    ::_exit(0);
  }
  int status = 0, runs = 0;
  bool whole = true;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    whole = Consolidate().done() && whole;
    ++runs;
  }
  EXPECT_TRUE(whole);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Consolidate().done());
  // Each round once in the pages sent and once in the failed ones.
  for (const char* monthly : {"03_2026_DAY.TXT", "03_2026_ERR.TXT"}) {
    SCOPED_TRACE(monthly);
    const auto lines = MonthlyLines(Monthly(monthly));
    ASSERT_TRUE(lines);
    std::map<std::string, int> rounds;
    for (const std::string& line : *lines) ++rounds[line.substr(line.rfind(", ") + 2)];
    EXPECT_EQ(lines->size(), static_cast<size_t>(kRounds)) << runs << " runs";
    EXPECT_EQ(rounds.size(), static_cast<size_t>(kRounds));
  }
  // Each device's line of each round once: its device ID and request count.
  const std::string dsv = Monthly("03_2026_DSV.TXT");
  ASSERT_EQ(dsv.compare(0, kDsvHeader.size(), kDsvHeader), 0);
  std::istringstream in(dsv.substr(kDsvHeader.size()));
  std::map<std::string, int> seen;
  size_t count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    const size_t a = line.find(", "), b = line.find(", ", a + 2), c = line.find(", ", b + 2);
    ++seen[line.substr(0, a) + " " + line.substr(b + 2, c - b - 2)];
  }
  EXPECT_EQ(count, static_cast<size_t>(kRounds * kDevices)) << runs << " runs";
  EXPECT_EQ(seen.size(), static_cast<size_t>(kRounds * kDevices));
  for (const char* f : {"PageSent", "PageFailed", "Supervision"}) EXPECT_TRUE(List(f).empty()) << f;
}

// A run killed in the middle of its deletions (after 48 of a batch of 600),
// then a new day file under the name of one it had deleted: the next run
// finishes the batch (its day files still there are deleted, their lines
// stored already), takes the new file as the new file it is, and every line
// is stored once.
TEST_F(MonthlyArchivesTest, AKillDuringTheDeletionsThenANewFileUnderADeletedNameLeavesEveryLineOnce) {
  SetClock(2026, 3, 15, 3, 0);
  std::multiset<std::string> expected = WriteDayFiles(archive + "/PageSent", 600, 1);
  std::string why;
  if (!CutHere("unlink", 49, why)) GTEST_SKIP() << why;
  const std::vector<std::string> left = List("PageSent");
  ASSERT_EQ(left.size(), 600u - 48u);
  ASSERT_TRUE(Exists(kConsolidationJournalName));
  const std::string reused = vb::ZeroPad(9, 9) + ".ARC";
  ASSERT_EQ(std::count(left.begin(), left.end(), reused), 0);
  const std::string line = "03/15/26 02:59:00, 52, 000, Standard Device, 0010, a new page under an old name";
  Arc("PageSent", reused, line + "\r\n");
  expected.insert(line);
  EXPECT_TRUE(Consolidate().done());
  const auto stored = MonthlyLines(Monthly("03_2026_DAY.TXT"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), expected.size());
  EXPECT_TRUE(*stored == expected);
  EXPECT_TRUE(List("PageSent").empty());
  EXPECT_FALSE(Exists(kConsolidationJournalName));
  EXPECT_NE(ErrorLog().find("of its archive files still there are deleted now"), std::string::npos) << ErrorLog();
}

// The flush of a run over the small night in a new data folder that comes
// once its batch is appended, before the appends are known flushed: the
// headings of the two new monthly files and the journal are flushed before
// it.
constexpr int kFirstAppendFlushed = 4;

// The journal's text with one field of one line damaged, for every field of
// every line: a character in its middle made a letter no field holds there
// ("6Z44"), or its last character cut off.
std::vector<std::pair<std::string, std::string>> DamagedJournals(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t l = 0; l < lines.size(); ++l) {
    std::vector<std::string> fields;
    std::istringstream f(lines[l]);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    for (size_t i = 0; i < fields.size(); ++i)
      for (const bool cut : {false, true}) {
        std::vector<std::string> damaged = fields;
        std::string& x = damaged[i];
        if (cut) {
          if (x.empty()) continue;
          x.pop_back();
        } else if (x.empty()) {
          x = "Z";
        } else {
          x[x.size() / 2] = x[x.size() / 2] == 'Z' ? 'Y' : 'Z';
        }
        std::string joined;
        for (size_t k = 0; k < damaged.size(); ++k) joined += (k ? "\t" : "") + damaged[k];
        std::string all;
        for (size_t k = 0; k < lines.size(); ++k) all += (k == l ? joined : lines[k]) + "\n";
        out.emplace_back("line " + std::to_string(l + 1) + " field " + std::to_string(i + 1) +
                             (cut ? " cut short" : " with a letter"),
                         all);
      }
  }
  return out;
}

// The journal's text as a disk check, a copy that cut the file or a bad
// sector leaves it: cut at the end of each of its lines (down to none), and
// in its mark where it has one; a byte of an "F" line's name flipped (one
// naming another day file of the batch, one naming none). Each with whether
// the files alone prove its batch: every "M" line is whole.
struct JournalLeft {
  std::string what;
  std::string text;
  bool settles;
};
std::vector<JournalLeft> CutAndFlippedJournals(const std::string& text) {
  std::vector<JournalLeft> out;
  size_t monthLines = 0;
  for (size_t at = text.find("\nM\t"); at != std::string::npos; at = text.find("\nM\t", at + 1)) ++monthLines;
  size_t lines = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++lines)
    out.push_back({"cut after line " + std::to_string(lines), text.substr(0, at), lines > monthLines});
  const size_t mark = text.rfind("APPENDED\t");
  if (mark != std::string::npos) out.push_back({"cut in its mark", text.substr(0, mark + 14), true});
  const size_t firstName = text.find("\nF\t") + 3;
  std::string other = text;
  other[text.find(".ARC", firstName) - 1] ^= 1;
  out.push_back({"a flipped byte in the first F line's name, naming another", other, true});
  std::string none = text;
  none[text.find("\nF\t", firstName) + 4] ^= 1;
  out.push_back({"a flipped byte in the second F line's name, naming none", none, true});
  return out;
}

// Journals that a stop left (cut before its batch's appends were known
// flushed, after, and after one, three and all four of its day files were
// deleted) as a disk check, a copy or a bad sector leaves them: cut at each
// line and in its mark, a byte of a name flipped, and (one not marked, one
// marked) each field of each line damaged. None is believed where it does not check, or where it says its
// batch was not stored and its day files are not all there: the files settle
// what they prove (a day file whose lines stand in the monthly file after
// the length a whole "M" line notes was stored, and is deleted), and where
// they do not, the message names the archive files whose lines then stand
// twice. Its way followed as written, every line is stored once, or twice
// where it said so, and none is lost. A journal whose "M" lines are whole
// is settled from the files.
TEST_F(MonthlyArchivesTest, AJournalThatIsNotBelievedIsSettledFromTheFilesOrToldAndLosesNoLine) {
  SetClock(2026, 3, 15, 3, 0);
  struct Cut {
    const char* when;
    const char* call;
    int count;
    bool damaged;  // its journal damaged at each field too
  } cuts[] = {{"before its appends were known flushed", "fsync", kFirstAppendFlushed, true},
              {"after, before its deletions", "unlink", 1, false},
              {"after one deletion", "unlink", 2, true},
              {"after three", "unlink", 4, false},
              {"after all four", "unlink", 5, false}};
  const std::string night = data;
  const std::multiset<std::string> expected = SmallNight();
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.when);
    gDatabasePath = data = night;
    archive = data + "/MsgArchive";
    std::string why;
    if (!CutHere(cut.call, cut.count, why)) GTEST_SKIP() << why;
    const std::string cutData = data;
    ASSERT_TRUE(Exists(kConsolidationJournalName));
    ASSERT_TRUE(StoredLines() == expected);
    const std::string journal = ReadText(archive + "/" + kConsolidationJournalName);
    std::vector<JournalLeft> cases = CutAndFlippedJournals(journal);
    if (cut.damaged)
      for (auto& [damage, text] : DamagedJournals(journal)) cases.push_back({damage, text, false});
    int n = 0;
    for (const JournalLeft& c : cases) {
      SCOPED_TRACE(c.what);
      gDatabasePath = data = cutData + "-" + std::to_string(++n);
      archive = data + "/MsgArchive";
      std::filesystem::copy(cutData, data, std::filesystem::copy_options::recursive);
      WriteText(archive + "/" + kConsolidationJournalName, c.text);
      if (c.settles) {
        const ConsolidationResult result = Consolidate();
        EXPECT_TRUE(result.done()) << ConsolidationResultText(result);
        EXPECT_TRUE(StoredLines() == expected);
        EXPECT_TRUE(List("PageSent").empty());
        EXPECT_FALSE(Exists(kConsolidationJournalName));
      } else {
        SettledOrToldWithNoLineLost(expected, journal);
      }
    }
  }
}

// A power cut before a batch's appends were flushed, as it may leave the
// files: March's appends cut back to any byte (in a line, or at its end),
// and the journal cut after its "M" lines. The files settle it: the day
// files whose lines stand whole are deleted, the part of one whose lines
// stand only in part is taken back, and the run stores the others; every
// line is stored once.
TEST_F(MonthlyArchivesTest, APowerCutInTheAppendsOfABatchWhoseJournalLostItsEndLosesAndDoublesNoLine) {
  SetClock(2026, 3, 15, 3, 0);
  const std::multiset<std::string> expected = SmallNight();
  std::string why;
  if (!CutHere("fsync", kFirstAppendFlushed, why)) GTEST_SKIP() << why;
  const std::string cutData = data;
  const std::string journal = ReadText(archive + "/" + kConsolidationJournalName);
  const std::string cutJournal = journal.substr(0, journal.find("\nF\t") + 1);
  const std::string march = ReadText(archive + "/03_2026_DAY.TXT");
  ASSERT_EQ(march.compare(0, kDayHeader.size(), kDayHeader), 0);
  for (size_t kept = kDayHeader.size(); kept <= march.size(); ++kept) {
    SCOPED_TRACE(std::to_string(kept - kDayHeader.size()) + " bytes of March's appends kept");
    gDatabasePath = data = cutData + "-" + std::to_string(kept);
    archive = data + "/MsgArchive";
    std::filesystem::copy(cutData, data, std::filesystem::copy_options::recursive);
    WriteText(archive + "/" + kConsolidationJournalName, cutJournal);
    WriteText(archive + "/03_2026_DAY.TXT", march.substr(0, kept));
    const ConsolidationResult result = Consolidate();
    EXPECT_TRUE(result.done()) << ConsolidationResultText(result);
    EXPECT_TRUE(StoredLines() == expected);
    EXPECT_TRUE(List("PageSent").empty());
    EXPECT_FALSE(Exists(kConsolidationJournalName));
  }
}

// A journal that checks and notes more of a monthly file than it holds:
// the monthly file lost lines it held before the batch. It is told, naming
// the file and what to do, and nothing is cut, deleted or stored.
TEST_F(MonthlyArchivesTest, AJournalNotingMoreOfAMonthlyFileThanItHoldsIsToldAndNothingIsDone) {
  SetClock(2026, 3, 15, 3, 0);
  SmallNight();
  std::string why;
  if (!CutHere("unlink", 1, why)) GTEST_SKIP() << why;
  const std::string month = archive + "/03_2026_DAY.TXT";
  ASSERT_EQ(::truncate(month.c_str(), static_cast<off_t>(kDayHeader.size() - 1)), 0);
  const std::map<std::string, std::string> before = ArchiveFiles();
  const ConsolidationResult result = Consolidate();
  EXPECT_EQ(result.state, ConsolidationResult::State::kNotWhole);
  const std::string told = ConsolidationResultText(result);
  EXPECT_NE(told.find("the journal " + archive + "/" + kConsolidationJournalName), std::string::npos) << told;
  EXPECT_NE(told.find("does not check (it notes " + std::to_string(kDayHeader.size()) + " bytes of 03_2026_DAY.TXT"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("put back 03_2026_DAY.TXT as it was from a backup"), std::string::npos) << told;
  EXPECT_TRUE(ArchiveFiles() == before);
  EXPECT_NE(ErrorLog().find(told), std::string::npos);
}

// The files the program's former version left when a stop cut a batch of
// the small night: its journal (an "F" line per day file, in the order of
// the appends, with an "M" line per monthly file of the batch and its
// length before that day file's lines, and "END"), the monthly files of
// the first appendedMonths of the batch (in the journal's order) with the
// batch's lines appended, and the first deleted day files deleted, as that
// version deleted them in order once every append was flushed. The
// journal's text.
std::string FormerBatch(const std::string& archive, size_t appendedMonths, size_t deleted) {
  const std::string header = std::string(kEventArchiveHeader) + "\r\n";
  std::map<std::string, long long> length = {{"02_2026_DAY.TXT", static_cast<long long>(header.size())},
                                             {"03_2026_DAY.TXT", static_cast<long long>(header.size())}};
  std::map<std::string, std::string> part;
  std::string journal;
  const std::vector<std::string> days = files::ListFiles(archive + "/PageSent");
  for (const std::string& day : days) {
    journal += "F\tPageSent/" + day + "\n";
    for (const auto& [month, len] : length) journal += "M\t" + month + "\t" + std::to_string(len) + "\n";
    const std::string line = ReadText(archive + "/PageSent/" + day);
    const std::string month = line.substr(0, 2) + "_2026_DAY.TXT";
    part[month] += line;
    length[month] += static_cast<long long>(line.size());
  }
  journal += "END\n";
  size_t m = 0;
  for (const auto& [month, len] : length) WriteText(archive + "/" + month, header + (m++ < appendedMonths ? part[month] : ""));
  for (size_t d = 0; d < deleted; ++d) ::unlink((archive + "/PageSent/" + days[d]).c_str());
  WriteText(archive + "/" + kConsolidationJournalName, journal);
  return journal;
}

// A journal of the former version, met after the update. Where every day
// file it names is there holding the bytes that stand in the monthly files
// in its place, as far as they were appended (its batch appended whole, in
// part, or not yet), the appends are taken back and the run stores the
// batch once. Where some are gone (that version had begun its deletions),
// or one holds other bytes (a new page's file under the name of one
// deleted, of another month, or of the same month and length, the last one
// among them), the files settle it: those whose lines stand in their places
// are deleted, the new ones stored. A damaged journal is settled or told,
// and losing no line either way.
TEST_F(MonthlyArchivesTest, AJournalOfTheFormerVersionIsFinishedAsItWasMeant) {
  SetClock(2026, 3, 15, 3, 0);
  struct Case {
    const char* what;
    size_t appendedMonths;
    size_t deleted;
    std::function<std::string(const std::string&)> damage;
    const char* logged;     // empty: damaged, settled or told
    int reused = -1;        // a new page's file under the name of this one, deleted
    const char* newLine = nullptr;  // its line; none: the deleted one's, another time the same month
  };
  const auto same = [](const std::string& j) { return j; };
  const Case cases[] = {
      {"its batch appended, no day file deleted", 2, 0, same, "what it had appended is taken back"},
      {"its batch appended in part", 1, 0, same, "what it had appended is taken back"},
      {"nothing appended yet", 0, 0, same, "of its 4 archive files"},
      {"one day file deleted", 2, 1, same,
       "1 of its 4 archive files are not there as it notes them, the first PageSent/000000000.ARC), and the files "
       "settle it: the 3 archive files whose lines stand in the monthly files as it appended them are deleted"},
      {"three day files deleted", 2, 3, same, "the 1 archive files whose lines stand in the monthly files"},
      {"a new file under the name of one deleted, of another month", 2, 1, same,
       "the 1 archive files whose lines stand nowhere in the monthly files are stored by this run", 0,
       "03/15/26 02:59:00, 52, 000, Standard Device, 0010, a new page under an old name"},
      {"a new file of the same month and length under the last one's name", 2, 0, same,
       "the 3 archive files whose lines stand in the monthly files as it appended them are deleted", 3},
      {"a new file of the same month and length under a middle one's name", 2, 0, same,
       "the 3 archive files whose lines stand in the monthly files as it appended them are deleted", 1},
      {"its end line lost", 2, 0, [](const std::string& j) { return j.substr(0, j.size() - 4); }, ""},
      {"a length damaged", 2, 0,
       [](const std::string& j) {
         std::string d = j;
         d[d.find("\t", d.find("M\t03_2026") + 2) + 2] = 'Z';
         return d;
       },
       ""},
      {"a length that goes down", 2, 0,
       [](const std::string& j) {
         std::string d = j;
         const size_t at = d.rfind("M\t02_2026_DAY.TXT\t") + 18;
         d.replace(at, d.find('\n', at) - at, "1");
         return d;
       },
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewData("former-" + std::to_string(++n));
    std::multiset<std::string> expected = SmallNight();
    const std::string journal = FormerBatch(archive, c.appendedMonths, c.deleted);
    WriteText(archive + "/" + kConsolidationJournalName, c.damage(journal));
    if (c.reused >= 0) {
      const std::string name = "PageSent/" + vb::ZeroPad(c.reused, 9) + ".ARC";
      std::string line = c.newLine ? c.newLine : TextLines(ReadText(archive + "/" + name)).at(0);
      if (!c.newLine) line.replace(line.find(" 10:00:0"), 8, " 11:11:1");
      ::unlink((archive + "/" + name).c_str());
      WriteText(archive + "/" + name, line + "\r\n");
      expected.insert(line);
    }
    if (std::string(c.logged).empty()) {
      SettledOrToldWithNoLineLost(expected, journal);
      continue;
    }
    const ConsolidationResult result = Consolidate();
    EXPECT_TRUE(result.done()) << ConsolidationResultText(result);
    if (c.appendedMonths > 0) {
      EXPECT_NE(ErrorLog().find(c.logged), std::string::npos) << ErrorLog();
    }
    EXPECT_TRUE(StoredLines() == expected);
    EXPECT_TRUE(List("PageSent").empty());
    EXPECT_FALSE(Exists(kConsolidationJournalName));
  }
}

// The path of the count-th flush (fsync) of a run over the data folder
// from, held there on a share (what the share passes on of it, below the
// share: "/data/MsgArchive/..."); empty when the run ends before it, or no
// share can be mounted here (why says so).
std::string HeldFlush(const std::string& from, int count, std::string& why) {
  HangingShare share;
  if (!share.ok()) {
    why = share.why();
    return {};
  }
  std::filesystem::copy(from, share.source() + "/data", std::filesystem::copy_options::recursive);
  share.HangAt("fsync", count);
  std::atomic<bool> ended{false};
  std::thread run([&] {
    try {
      WorkProgress progress;
      const auto turn = TakeArchiveTurn(share.path() + "/data", "the held run", progress);
      ConsolidateMonthlyArchives(*turn, CurrentArchiveMonth(), progress);
    } catch (...) {
    }
    ended = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!share.Hung() && !ended && std::chrono::steady_clock::now() < end) ::poll(nullptr, 0, 2);
  std::string path;
  if (share.Hung()) {
    // The call that made it hang is the first held: the run makes one call
    // at a time.
    const std::string calls = share.HeldCalls();
    const std::string first = calls.substr(0, calls.find('\n'));
    path = first.substr(first.find(' ') + 1);
  }
  share.Answer();
  run.join();
  return path;
}

// The heading of a new monthly file is on disk before the journal notes its
// length: each flush of a run over a night of two new monthly files is held
// in turn on a share, up to the journal's own (under its hidden name), and
// both monthly files were flushed before it.
TEST_F(MonthlyArchivesTest, ANewMonthlyFilesHeadingIsFlushedBeforeTheJournalNotesIt) {
  SetClock(2026, 3, 15, 3, 0);
  SmallNight();
  std::vector<std::string> flushed;
  const std::string kJournalTemp = "/data/MsgArchive/.~tmp";
  for (int count = 1; count <= 8 && (flushed.empty() || !flushed.back().starts_with(kJournalTemp)); ++count) {
    std::string why;
    flushed.push_back(HeldFlush(data, count, why));
    if (!why.empty()) GTEST_SKIP() << why;
  }
  ASSERT_TRUE(flushed.back().starts_with(kJournalTemp)) << flushed.back();
  for (const char* month : {"02_2026_DAY.TXT", "03_2026_DAY.TXT"})
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), "/data/MsgArchive/" + std::string(month)), 1)
        << month << " was not flushed before the journal";
}

// A batch a stop cut that cannot be finished (a monthly file that cannot be
// cut back, a day file whose lines are stored that cannot be deleted): each
// run says which file and why, and stores nothing; once the file can be
// cut or deleted, the next run finishes the batch by itself and goes on, and
// every line is stored once.
TEST_F(MonthlyArchivesTest, ABatchThatCannotBeFinishedSaysWhichFileAndWhyAndGoesOnOnceItCan) {
  SetClock(2026, 3, 15, 3, 0);
  struct Case {
    const char* what;
    const char* call;
    int count;
    const char* locked;  // below MsgArchive/
    const char* doing;   // what the run was doing when refused, and to which file
    const char* file;
  } cases[] = {
      {"a monthly file that cannot be cut back", "fsync", kFirstAppendFlushed, "02_2026_DAY.TXT", "cutting back",
       "02_2026_DAY.TXT"},
      {"an archive file that cannot be deleted", "unlink", 1, "PageSent", "deleting", "PageSent/000000000.ARC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewData(c.call);
    const std::multiset<std::string> expected = SmallNight();
    std::string why;
    if (!CutHere(c.call, c.count, why)) GTEST_SKIP() << why;
    ASSERT_TRUE(Exists(kConsolidationJournalName));
    const std::string locked = archive + "/" + c.locked;
    const std::string told = std::string(c.doing) + " " + archive + "/" + c.file;
    Arc("PageSent", "000000009.ARC", "03/15/26 02:00:00, 52, 000, Standard Device, 0009, waits\r\n");
    {
      std::optional<ImmutableFile> file;
      std::optional<ReadOnlyFolder> folder;
      if (files::IsDirectory(locked) ? !folder.emplace(locked).ok() : !file.emplace(locked).ok())
        GTEST_SKIP() << "cannot make " << locked << " refuse changes here";
      for (int run = 0; run < 2; ++run) {
        const ConsolidationResult result = Consolidate();
        EXPECT_EQ(result.state, ConsolidationResult::State::kNotWhole);
        const std::string text = ConsolidationResultText(result);
        EXPECT_NE(text.find(told + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("goes on once it can be finished"), std::string::npos) << text;
        EXPECT_TRUE(Exists(kConsolidationJournalName));
        EXPECT_EQ(List("PageSent").size(), 5u);
      }
    }
    EXPECT_TRUE(Consolidate().done());
    std::multiset<std::string> all = expected;
    all.insert("03/15/26 02:00:00, 52, 000, Standard Device, 0009, waits");
    EXPECT_TRUE(StoredLines() == all);
    EXPECT_TRUE(List("PageSent").empty());
    EXPECT_FALSE(Exists(kConsolidationJournalName));
  }
}

// The nightly upkeep starts its run from the minute timer's pass and returns:
// the message loop does not run inside that pass (no other timer's pass runs
// within it), the run goes beside the window's thread, and the status line
// says so until it ends.
TEST_F(MonthlyArchivesTest, TheNightlyRunGoesBesideTheMinuteTimersPass) {
  SetClock(2026, 3, 15, 3, 0);
  std::string expected = kDayHeader;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "03/14/26 10:00:00, 52, 000, Standard Device, " + vb::ZeroPad(i, 4) + ", m";
    Arc("PageSent", vb::ZeroPad(i, 9) + ".ARC", line + "\r\n");
    expected += line + "\r\n";
  }
  sim.setPumpStep(std::chrono::milliseconds(50));
  bool inPass = false;
  int nested = 0;
  std::string status;
  sim.startTimer(50, [&] { nested += inPass ? 1 : 0; });
  const auto minute = sim.startTimer(
      60000,
      [&] {
        inPass = true;
        DoNightlyMaintenance();
        inPass = false;
        status = StatusText();
      },
      TimerPass::kWaits);
  sim.advance(std::chrono::milliseconds(60000));
  sim.stopTimer(minute);
  EXPECT_EQ(nested, 0) << "the message loop ran inside the minute timer's pass";
  EXPECT_EQ(status, "Updating monthly archives ...");
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(60)));
  EXPECT_EQ(StatusText(), "Select device to access...");
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), expected);
  EXPECT_TRUE(List("PageSent").empty());
}

// A run that meets another (a run or a report of this server holding the
// archive's turn, or the partner server holding the lock) says so on the
// status line and in the log, waits without touching the files, and goes on
// once the other lets go.
TEST_F(MonthlyArchivesTest, ARunThatMeetsAnotherSaysSoAndWaitsForIt) {
  struct Case {
    const char* other;
    bool partner;
    const char* told;
  } cases[] = {
      {"a run here", false, "Waiting for Rebuild Reports Archive to finish with the monthly archives ..."},
      {"the partner server", true, "Waiting for the partner server to finish with the monthly archives ..."},
  };
  SetClock(2026, 3, 15, 3, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    const std::string line = "03/14/26 10:00:00, 52, 000, Standard Device, 0001, " + std::string(c.other) + "\r\n";
    Arc("PageSent", "0001x.ARC", line);
    const std::string before = Exists("03_2026_DAY.TXT") ? Monthly("03_2026_DAY.TXT") : kDayHeader;
    WorkProgress holding;
    std::unique_ptr<ArchiveTurn> turn;
    int fd = -1;
    if (c.partner) {
      fd = ::open((archive + "/" + kConsolidationLockName).c_str(), O_RDWR | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    } else {
      turn = TakeArchiveTurn(data, "Rebuild Reports Archive", holding);
    }
    UpdateMonthlyArchives();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (StatusText().find(c.told) == std::string::npos && std::chrono::steady_clock::now() < until) {
      AwaitOwnedWork(std::chrono::milliseconds(20));
      runtime().pumpEvents();
    }
    EXPECT_EQ(StatusText(), std::string("Updating monthly archives: ") + c.told);
    EXPECT_NE(ErrorLog().find("The nightly update of the monthly archives meets another: " + std::string(c.told)),
              std::string::npos)
        << ErrorLog();
    EXPECT_EQ(OwnedWorkRunning(), 1u);
    EXPECT_EQ(List("PageSent"), std::vector<std::string>{"0001x.ARC"});
    turn.reset();
    if (fd >= 0) ::close(fd);
    ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(10)));
    EXPECT_TRUE(List("PageSent").empty());
    EXPECT_EQ(Monthly("03_2026_DAY.TXT"), before + line);
    EXPECT_EQ(StatusText(), "Select device to access...");
  }
}

TEST_F(MonthlyArchivesTest, TheNightlyUpkeepRunsIt) {
  SetClock(2026, 3, 15, 3, 0);
  ASSERT_TRUE(nightlyHooks().updateMonthlyArchives);
  Arc("PageSent", "0001x.ARC", "03/14/26 10:00:00, 52, 000, Standard Device, 0001, m\r\n");
  gIsMasterServer = false;
  DoNightlyMaintenance();
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(10)));
  EXPECT_EQ(List("PageSent").size(), 1u);
  gIsMasterServer = true;
  DoNightlyMaintenance();
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(10)));
  EXPECT_TRUE(List("PageSent").empty());
}

TEST_F(MonthlyArchivesTest, AMissingArchiveFolderIsLogged) {
  std::filesystem::remove_all(archive);
  Nightly();
  EXPECT_NE(ErrorLog().find("ID09"), std::string::npos);
}

// A nightly run that could not finish (a monthly file it cannot open) or
// could not begin (no archive folder to take its turn in) stands on the
// status line, over any other message, until a run finishes.
TEST_F(MonthlyArchivesTest, ANightlyRunThatCouldNotFinishStandsOnTheStatusLineUntilOneFinishes) {
  SetClock(2026, 3, 15, 3, 0);
  const std::string monthly = archive + "/03_2026_DAY.TXT";
  struct Case {
    const char* what;
    std::function<void()> breaks, mends;
  };
  const Case cases[] = {
      {"a monthly file that is a folder", [&] { files::MakeDirs(monthly); },
       [&] { std::filesystem::remove(monthly); }},
      {"no archive folder", [&] { std::filesystem::remove_all(archive); }, [&] { NewData("data"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arc("PageSent", "0001x.ARC", "03/14/26 10:00:00, 52, 000, Standard Device, 0001, kept\r\n");
    c.breaks();
    Nightly();
    runtime().pumpEvents();
    const std::string notice = StatusText();
    EXPECT_TRUE(notice.starts_with("The monthly archives could not be brought up to date: ")) << notice;
    EXPECT_TRUE(StatusIsError());
    ReportStatus("Checking for new Email messages ...");
    EXPECT_EQ(StatusText(), notice);
    c.mends();
    Arc("PageSent", "0002x.ARC", "03/14/26 10:00:01, 52, 000, Standard Device, 0002, kept\r\n");
    Nightly();
    runtime().pumpEvents();
    EXPECT_EQ(StatusText(), "Select device to access...");
    EXPECT_TRUE(List("PageSent").empty());
  }
}

// A standby's data folder is the master's share (FUSE), which does not
// answer: the nightly run holds its own thread only (the call returns at
// once, and the window's thread makes no call into the share). The program's
// stop waits for it no longer than its bound, names it in the log as left,
// and goes on; once the share answers, the run, asked to stop, ends before
// its first file, which the next run stores once.
TEST_F(MonthlyArchivesTest, ARunOnAShareThatHangsHoldsItsOwnThreadOnly) {
  HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const AnswerAtEnd answerAtEnd(share);
  SetClock(2026, 3, 1, 3, 0);
  for (const char* f : {"", "/MsgArchive", "/MsgArchive/PageSent"})
    ::mkdir((share.source() + "/data" + f).c_str(), 0755);
  const std::string line = "03/01/26 02:00:00, 52, 000, Standard Device, 0012, night\r\n";
  const std::string day = share.source() + "/data/MsgArchive/PageSent/0012000001.ARC";
  WriteText(day, line);
  gDatabasePath = data = share.path() + "/data";
  gIsMasterServer = false;
  share.Hang();
  const Rescue rescue(share);
  // The run's own thread holds the share; the caller's, were it held there,
  // would be let go by the rescue only a minute on.
  const auto began = std::chrono::steady_clock::now();
  UpdateMonthlyArchives();
  EXPECT_LT(std::chrono::steady_clock::now() - began, kBusyMachineSlack);
  bool stopped = false;
  StopOwnedWork(std::chrono::milliseconds(1000), "ExitApplication", {}, [&] { stopped = true; });
  EXPECT_FALSE(stopped);
  sim.advance(std::chrono::milliseconds(1100));
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
  EXPECT_NE(ErrorLog().find("The nightly update of the monthly archives"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("not ended 1 s after the program's stop began"), std::string::npos) << ErrorLog();
  share.Answer();
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(10)));
  EXPECT_EQ(ReadText(day), line);
  EXPECT_TRUE(Consolidate().done());
  EXPECT_FALSE(files::Exists(day));
  EXPECT_EQ(ReadText(share.source() + "/data/MsgArchive/03_2026_DAY.TXT"), kDayHeader + line);
}

}  // namespace
}  // namespace orv::test

// Monthly consolidation: byte-exact monthly files with one header each,
// lines sent to the month of their date, bad and foreign files, files left
// by the archive writers, a read-only monthly file and a full disk, re-entry
// and the partner's lock, and the callers that run it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/hanging_share.h"
#include "console/menus.h"
#include "console/status_line.h"
#include "core/folder_probe.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "queue/plans.h"
#include "records/device_table.h"
#include "reports/monthly_archives.h"
#include "reports/report_dates.h"
#include "reports_fixture.h"

namespace orv::test {
namespace {

const std::string kDayHeader = std::string(kEventArchiveHeader) + "\r\n";
const std::string kDsvHeader = std::string(kSupervisionArchiveHeader) + "\r\n";

using MonthlyArchivesTest = ReportsTest;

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
  UpdateMonthlyArchives();
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), kDayHeader);
  EXPECT_EQ(Monthly("03_2026_ERR.TXT"), kDayHeader);
  EXPECT_EQ(Monthly("03_2026_DSV.TXT"), kDsvHeader);
  EXPECT_EQ(StatusText(), "Select device to access...");
  // A second run adds no second header.
  UpdateMonthlyArchives();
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
  UpdateMonthlyArchives();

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
  UpdateMonthlyArchives();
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
  UpdateMonthlyArchives();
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
  UpdateMonthlyArchives();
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
  UpdateMonthlyArchives();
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
  UpdateMonthlyArchives();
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
  UpdateMonthlyArchives();
  SetReadOnly(path, false);
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), kDayHeader);
  EXPECT_EQ(List("PageSent"), std::vector<std::string>{"0001x.ARC"});
  EXPECT_NE(ErrorLog().find("ID09"), std::string::npos);
  // The next run, with the file writable again, takes the line.
  UpdateMonthlyArchives();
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
    UpdateMonthlyArchives();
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
  UpdateMonthlyArchives();
  EXPECT_TRUE(List("Supervision").empty());
  EXPECT_EQ(count(Monthly("02_2026_DSV.TXT")) + count(Monthly("03_2026_DSV.TXT")) - 2, count(all));
}

TEST_F(MonthlyArchivesTest, TimersRunDuringALongRunAndACallInsideReturnsAtOnce) {
  SetClock(2026, 3, 15, 3, 0);
  std::string expected = kDayHeader;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "03/14/26 10:00:00, 52, 000, Standard Device, " + vb::ZeroPad(i, 4) + ", m";
    Arc("PageSent", vb::ZeroPad(i, 9) + ".ARC", line + "\r\n");
    expected += line + "\r\n";
  }
  int fired = 0, nestedWhileRunning = 0;
  sim.setPumpStep(std::chrono::milliseconds(50));
  sim.startTimer(50, [&] {
    ++fired;
    if (MonthlyArchivesRunning()) ++nestedWhileRunning;
    UpdateMonthlyArchives();  // returns at once while the run goes on
  });
  UpdateMonthlyArchives();
  EXPECT_GT(nestedWhileRunning, 0);
  EXPECT_EQ(Monthly("03_2026_DAY.TXT"), expected);
  EXPECT_TRUE(List("PageSent").empty());
}

TEST_F(MonthlyArchivesTest, ARunOfThePartnerServerKeepsThisOneOut) {
  SetClock(2026, 3, 15, 3, 0);
  Arc("PageSent", "0001x.ARC", "03/14/26 10:00:00, 52, 000, Standard Device, 0001, m\r\n");
  const int fd = ::open((archive + "/" + kConsolidationLockName).c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  UpdateMonthlyArchives();
  EXPECT_EQ(List("PageSent"), std::vector<std::string>{"0001x.ARC"});
  EXPECT_FALSE(Exists("03_2026_DAY.TXT"));
  ::close(fd);
  UpdateMonthlyArchives();
  EXPECT_TRUE(List("PageSent").empty());
}

TEST_F(MonthlyArchivesTest, TheNightlyUpkeepRunsIt) {
  SetClock(2026, 3, 15, 3, 0);
  ASSERT_TRUE(nightlyHooks().updateMonthlyArchives);
  Arc("PageSent", "0001x.ARC", "03/14/26 10:00:00, 52, 000, Standard Device, 0001, m\r\n");
  gIsMasterServer = false;
  DoNightlyMaintenance();
  EXPECT_EQ(List("PageSent").size(), 1u);
  gIsMasterServer = true;
  DoNightlyMaintenance();
  EXPECT_TRUE(List("PageSent").empty());
}

TEST_F(MonthlyArchivesTest, AMissingArchiveFolderIsLogged) {
  std::filesystem::remove_all(archive);
  UpdateMonthlyArchives();
  EXPECT_NE(ErrorLog().find("ID09"), std::string::npos);
}

// A standby's data folder is the master's share (FUSE), which stops answering
// once the run holds the lock (as it reports its work): the run's touches of
// the archive folder are the folder's worker's, so it ends within the bound,
// logs that the folder does not answer, and leaves the event's file as it was;
// once the share answers, its lock file and its monthly files are closed.
TEST_F(MonthlyArchivesTest, ARunOnAShareThatHangsEndsWithinTheBound) {
  HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const AnswerAtEnd answerAtEnd(share);
  SetClock(2026, 3, 1, 3, 0);
  for (const char* f : {"", "/MsgArchive", "/MsgArchive/PageSent"})
    ::mkdir((share.source() + "/data" + f).c_str(), 0755);
  const std::string line = "03/01/26 02:00:00, 52, 000, Standard Device, 0012, night\r\n";
  WriteText(share.source() + "/data/MsgArchive/PageSent/0012000001.ARC", line);
  gDatabasePath = share.path() + "/data";
  gIsMasterServer = false;
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;
  statusLine().visible = [&share] {
    share.Hang();
    return false;
  };
  const Rescue rescue(share);
  const auto began = std::chrono::steady_clock::now();
  UpdateMonthlyArchives();
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, bound * 3 / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
  EXPECT_NE(ErrorLog().find("The folder " + share.path() + " does not answer"), std::string::npos) << ErrorLog();
  EXPECT_FALSE(MonthlyArchivesRunning());
  share.Answer();
  EXPECT_EQ(ReadText(share.source() + "/data/MsgArchive/PageSent/0012000001.ARC"), line);
  EXPECT_TRUE(NoDescriptorOnceAnswered(share)) << DescriptorsOn(share.path()) << " open on the share";
}

}  // namespace
}  // namespace orv::test

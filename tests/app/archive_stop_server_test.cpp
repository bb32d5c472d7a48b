// The running server stopped in the middle of Reports > Rebuild Reports
// Archive over a few thousand day files, by SIGTERM (the orderly stop of a
// service or a machine's shut-down) and by kill -9, again and again, and then
// let run to the end: every line of every day file is in its monthly file
// exactly once; and a Rebuild over a journal a stop left that must not be
// believed as it stands, settled from the files. The server's windows are
// on a desktop of the test's own, where the menu command is typed as a user
// types it (Alt+R, R).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/x_desktop.h"
#include "core/files.h"
#include "core/vb.h"
#include "support/day_files.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// The bound of every wait: far above what a start, a run or a stop takes on
// two busy cores (seconds), so that only a program that never gets there
// meets it, within the test's own time-out.
constexpr auto kBound = 5min;

TEST(ArchiveStopServerTest, StopsAndKillsInARebuildLeaveEveryLineOnce) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  test::TempDir dir;
  ASSERT_TRUE(test::WriteServerFolder(dir.path(), {}));
  const std::string archive = dir.file("MsgArchive");
  const std::string sent = archive + "/PageSent";
  const std::string monthly = archive + "/03_2026_DAY.TXT";
  files::MakeDirs(sent);
  const std::multiset<std::string> expected = test::WriteDayFiles(sent, 10000, 30);
  // A server with its windows, the Rebuild typed on its main window.
  const auto rebuild = [&] {
    if (!desktop.WaitActive("(Master - Active)", kBound)) return false;
    return desktop.Type({test::XDesktop::kAlt, 'r'}) && desktop.Type({'r'});
  };
  // Each stop comes once the run is under way (test::CutPoint), however late
  // the test is let look.
  struct Stop {
    const char* how;
    int signal;
    test::CutPoint::Kind when;
  } stops[] = {{"SIGTERM", SIGTERM, test::CutPoint::kJournal},  {"kill -9", SIGKILL, test::CutPoint::kAppended},
               {"SIGTERM", SIGTERM, test::CutPoint::kDeleted},  {"kill -9", SIGKILL, test::CutPoint::kAppended},
               {"SIGTERM", SIGTERM, test::CutPoint::kJournal},  {"kill -9", SIGKILL, test::CutPoint::kDeleted},
               {"SIGTERM", SIGTERM, test::CutPoint::kJournal},  {"kill -9", SIGKILL, test::CutPoint::kAppended}};
  const std::string journal = archive + "/Consolidation.jnl";
  for (const Stop& stop : stops) {
    test::CutPoint cut(stop.when, archive, monthly, sent);
    SCOPED_TRACE(std::string(stop.how) + " " + cut.name());
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(cut.watched());
    ASSERT_TRUE(rebuild()) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(cut.Wait(kBound)) << server.err();
    // An orderly stop ends the run at a whole point: nothing is left to be
    // taken back.
    if (stop.signal == SIGTERM) {
      EXPECT_EQ(server.Stop(SIGTERM, kBound), 0) << server.err();
      EXPECT_FALSE(files::Exists(journal));
    } else {
      EXPECT_EQ(server.Stop(SIGKILL, kBound), 128 + SIGKILL);
    }
  }
  ASSERT_FALSE(files::ListFiles(sent).empty()) << "every stop should have come inside a run";
  {
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(rebuild()) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(test::Eventually(
        [&] { return files::ListFiles(sent).empty() && !files::Exists(journal); },
        kBound))
        << server.err();
    EXPECT_EQ(server.Stop(SIGTERM, kBound), 0) << server.err();
  }
  const auto stored = test::MonthlyLines(test::ReadText(monthly));
  ASSERT_TRUE(stored);
  size_t twice = 0;
  for (const std::string& line : expected) twice += stored->count(line) > 1 ? 1 : 0;
  EXPECT_EQ(stored->size(), expected.size()) << twice << " lines stored more than once";
  EXPECT_TRUE(*stored == expected);
}

// Journals a stop left that must not be believed by a name, a length or an
// end they lost, met by Reports > Rebuild Reports Archive typed on the
// running server's main window (four day files of March, their lines
// appended whole): one of the former version after its deletions began, a
// deleted day file's name taken by a new page of the same month and length
// (a middle one's, the last one's); and one of the current form cut after
// its "M" line, its first day file deleted. The Rebuild settles each from
// the files: every line, the new page's among them, is in its monthly file
// once.
TEST(ArchiveStopServerTest, ARebuildOverAJournalNotToBeBelievedLeavesEveryLineOnce) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  struct Case {
    const char* what;
    bool former;
    int gone;  // the day file deleted; under its name a new page, in the former's
  } cases[] = {{"a former journal, a middle name taken", true, 1},
               {"a former journal, the last name taken", true, 3},
               {"a journal cut after its M line", false, 0}};
  const std::string header = "DateTime,Source,SourceID,DeviceType,DeviceNo,Message\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    ASSERT_TRUE(test::WriteServerFolder(dir.path(), {}));
    const std::string archive = dir.file("MsgArchive");
    const std::string sent = archive + "/PageSent";
    const std::string monthly = archive + "/03_2026_DAY.TXT";
    const std::string journal = archive + "/Consolidation.jnl";
    files::MakeDirs(sent);
    std::multiset<std::string> expected;
    std::string appended = header;
    std::string noted = c.former ? "" : "Orvanta consolidation journal 2\nM\t03_2026_DAY.TXT\t" +
                                            std::to_string(header.size()) + "\n";
    std::vector<std::string> lines;
    for (int i = 0; i < 4; ++i) {
      const std::string name = vb::ZeroPad(i, 9) + ".ARC";
      if (c.former)
        noted += "F\tPageSent/" + name + "\nM\t03_2026_DAY.TXT\t" + std::to_string(appended.size()) + "\n";
      lines.push_back("03/14/26 10:00:0" + std::to_string(i) + ", 52, 000, Standard Device, 000" +
                      std::to_string(i + 1) + ", page " + std::to_string(i));
      test::WriteText(sent + "/" + name, lines.back() + "\r\n");
      appended += lines.back() + "\r\n";
      expected.insert(lines.back());
    }
    if (c.former) noted += "END\n";
    test::WriteText(monthly, appended);
    test::WriteText(journal, noted);
    const std::string gone = sent + "/" + vb::ZeroPad(c.gone, 9) + ".ARC";
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    if (c.former) {
      std::string page = lines[static_cast<size_t>(c.gone)];
      page.replace(page.find(" 10:00:0"), 8, " 11:11:1");
      test::WriteText(gone, page + "\r\n");
      expected.insert(page);
    }
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(desktop.WaitActive("(Master - Active)", kBound)) << server.err();
    ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'r'}) && desktop.Type({'r'})) << desktop.ActiveTitle();
    ASSERT_TRUE(test::Eventually([&] { return files::ListFiles(sent).empty() && !files::Exists(journal); }, kBound))
        << server.err();
    EXPECT_EQ(server.Stop(SIGTERM, kBound), 0) << server.err();
    const auto stored = test::MonthlyLines(test::ReadText(monthly));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == expected) << test::ReadText(monthly);
  }
}

}  // namespace
}  // namespace orv

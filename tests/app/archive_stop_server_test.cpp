// The running server stopped in the middle of Reports > Rebuild Reports
// Archive over a few thousand day files, by SIGTERM (the orderly stop of a
// service or a machine's shut-down) and by kill -9, again and again, and then
// let run to the end: every line of every day file is in its monthly file
// exactly once. The server's windows are on a desktop of the test's own,
// where the menu command is typed as a user types it (Alt+R, R).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/x_desktop.h"
#include "core/files.h"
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

}  // namespace
}  // namespace orv

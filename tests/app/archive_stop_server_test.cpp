// The running server stopped in the middle of Reports > Rebuild Reports
// Archive over a few thousand day files, by SIGTERM (the orderly stop of a
// service or a machine's shut-down) and by kill -9, again and again, and then
// let run to the end: every line of every day file is in its monthly file
// exactly once. The server's windows are on a desktop of the test's own,
// where the menu command is typed as a user types it (Alt+R, R).
#include <poll.h>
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

// Waits until done() holds, looking every millisecond (a stop is to come
// inside a batch's few milliseconds), at most limit.
template <typename F>
bool Until(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::poll(nullptr, 0, 1);
  }
  return true;
}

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
    if (!desktop.WaitActive("(Master - Active)", 60s)) return false;
    return desktop.Type({test::XDesktop::kAlt, 'r'}) && desktop.Type({'r'});
  };
  // Each stop comes once the run is under way (test::CutPoint).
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
    ASSERT_TRUE(rebuild()) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(Until([&] { return cut.Reached(); }, 60s)) << server.err();
    // An orderly stop ends the run at a whole point: nothing is left to be
    // taken back.
    if (stop.signal == SIGTERM) {
      EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
      EXPECT_FALSE(files::Exists(journal));
    } else {
      EXPECT_EQ(server.Stop(SIGKILL), 128 + SIGKILL);
    }
  }
  ASSERT_FALSE(files::ListFiles(sent).empty()) << "every stop should have come inside a run";
  {
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(rebuild()) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(test::Eventually(
        [&] { return files::ListFiles(sent).empty() && !files::Exists(journal); },
        120s))
        << server.err();
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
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

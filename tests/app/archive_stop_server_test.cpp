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
#include <filesystem>
#include <set>
#include <string>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/x_desktop.h"
#include "core/files.h"
#include "core/vb.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDayHeader = "DateTime,Source,SourceID,DeviceType,DeviceNo,Message";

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

uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

TEST(ArchiveStopServerTest, StopsAndKillsInARebuildLeaveEveryLineOnce) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  test::TempDir dir;
  ASSERT_TRUE(test::WriteServerFolder(dir.path(), {}));
  const std::string sent = dir.file("MsgArchive/PageSent");
  const std::string monthly = dir.file("MsgArchive/03_2026_DAY.TXT");
  files::MakeDirs(sent);
  constexpr int kFiles = 10000, kLines = 30;
  std::multiset<std::string> expected;
  for (int f = 0; f < kFiles; ++f) {
    std::string content;
    for (int l = 0; l < kLines; ++l) {
      const std::string line = "03/14/26 10:00:00, 52, 000, Standard Device, " + vb::ZeroPad(f % 9999 + 1, 4) +
                               ", file " + std::to_string(f) + " line " + std::to_string(l);
      content += line + "\r\n";
      expected.insert(line);
    }
    test::WriteText(sent + "/" + vb::ZeroPad(f, 9) + ".ARC", content);
  }
  // A server with its windows, the Rebuild typed on its main window.
  const auto rebuild = [&] {
    if (!desktop.WaitActive("(Master - Active)", 60s)) return false;
    return desktop.Type({test::XDesktop::kAlt, 'r'}) && desktop.Type({'r'});
  };
  // Each stop comes once the run is under way: a batch's journal written
  // (the batch about to be appended), its monthly file grown (a batch
  // appended, its day files perhaps not yet deleted), or its first day files
  // deleted.
  enum When { kJournal, kAppended, kDeleted };
  struct Stop {
    const char* how;
    int signal;
    When when;
  } stops[] = {{"SIGTERM", SIGTERM, kJournal}, {"kill -9", SIGKILL, kAppended}, {"SIGTERM", SIGTERM, kDeleted},
               {"kill -9", SIGKILL, kAppended}, {"SIGTERM", SIGTERM, kJournal}, {"kill -9", SIGKILL, kDeleted},
               {"SIGTERM", SIGTERM, kJournal},  {"kill -9", SIGKILL, kAppended}};
  const std::string journal = dir.file("MsgArchive/Consolidation.jnl");
  for (const Stop& stop : stops) {
    SCOPED_TRACE(std::string(stop.how) + (stop.when == kJournal    ? " once a journal is written"
                                          : stop.when == kAppended ? " once appended"
                                                                   : " once day files are deleted"));
    const size_t files = files::ListFiles(sent).size();
    const uintmax_t size = SizeOf(monthly);
    // A journal a kill left goes with the run's take-back first.
    bool journalGone = !files::Exists(journal);
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(rebuild()) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(Until(
        [&] {
          switch (stop.when) {
            case kJournal:
              if (!journalGone) {
                journalGone = !files::Exists(journal);
                return false;
              }
              return files::Exists(journal);
            case kAppended: return SizeOf(monthly) > size;
            default: return files::ListFiles(sent).size() < files;
          }
        },
        60s))
        << server.err();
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
  const std::string text = test::ReadText(monthly);
  ASSERT_EQ(text.substr(0, std::string(kDayHeader).size() + 2), std::string(kDayHeader) + "\r\n");
  std::multiset<std::string> stored;
  for (size_t at = std::string(kDayHeader).size() + 2; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    stored.insert(text.substr(at, end - at));
    at = end + 2;
  }
  size_t twice = 0;
  for (const std::string& line : expected) twice += stored.count(line) > 1 ? 1 : 0;
  EXPECT_EQ(stored.size(), expected.size()) << twice << " lines stored more than once";
  EXPECT_TRUE(stored == expected);
}

}  // namespace
}  // namespace orv

// The move of a queue folder's pages into a new data folder on a share (a
// FUSE file system over a local folder, tests/peers/hanging_share.cpp), the
// server killed in the middle of placing a copy: the next start finds what
// the placing left in the new folder from the record, removes all of it and
// says what it removed. Where this machine cannot mount a FUSE share the
// test skips and says why.
#include "queue/whole_move.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "app/hanging_share.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "queue/queue_fixture.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Eight pages wait in the local data folder's Widearea folder; the share's
// folder "data" is the new data folder, its tree made.
class MoveKilledInThePlacing : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    files::MakeDirs(Folder("Widearea"));
    for (int n = 1; n <= 8; ++n)
      WriteText(Folder("Widearea") + "/0001" + vb::ZeroPad(n, 5) + "_PC001.NP5", "Page " + std::to_string(n) + "\r\n");
    pages = FilesWithBytesBelow(Inbox());
  }
  std::map<std::string, std::string> pages;
};

// Each way a share places a copy, the server killed while a call of the
// placing hangs (the share lets the call through once the server is dead):
// a name claimed whose file never came and the hidden copy beside it (a share
// without hard links), a second name of the hidden copy (a share with hard
// links but no rename that keeps a file), a hidden copy half written. The
// start that follows removes all of it, keeps no record, says what it
// removed, and the pages stay where they were, each once.
TEST_F(MoveKilledInThePlacing, TheNextStartRemovesWhatThePlacingLeftAndSaysSo) {
  struct Case {
    ShareRefuses refuses;
    const char* call;
    int count;
    const char* told;
  } cases[] = {
      {{true, true}, "create", 2,
       "the name it had claimed there for a copy that never came is freed and the hidden copy it was writing there "
       "is removed, the pages stay in "},
      {{false, true}, "link", 1,
       "the copy it had placed there is removed and the hidden copy it was writing there is removed, the pages stay "
       "in "},
      {{false, false}, "write", 1, "the hidden copy it was writing there is removed, the pages stay in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.count));
    HangingShare share({}, c.refuses);
    if (!share.ok()) GTEST_SKIP() << share.why();
    const std::string newData = share.path() + "/data";
    ::mkdir((share.source() + "/data").c_str(), 0755);
    files::MakeDirs(share.source() + "/data/MsgQueue/Widearea");
    const std::string logBefore = ErrorLog();

    share.HangAt(c.call, c.count);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FolderLookLimit() = 60s;
      queuefiles::WholePagesMove move(Inbox(), newData + "/MsgQueue", "ID36");
      if (move.Record()) move.Place();
      ::_exit(3);
    }
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!share.Hung() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(share.Hung()) << "the placing never reached the call";
    ::kill(child, SIGKILL);
    share.Answer();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the move ran unkilled";
    ASSERT_FALSE(FilesWithBytesBelow(share.source() + "/data").empty()) << "the kill left nothing to remove";

    Restart();
    queuefiles::FinishRecordedMoves(Inbox(), "ID36");
    EXPECT_EQ(FilesWithBytesBelow(share.source() + "/data"), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(files::Exists(programDir.file("DataFolderMove.txt")));
    EXPECT_EQ(FilesWithBytesBelow(Inbox()), pages);
    const std::string log = ErrorLog().substr(logBefore.size());
    EXPECT_NE(log.find("Data folder change finished at the start: the change to " + newData +
                       "/MsgQueue was cut short before it applied: " + c.told + Inbox()),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace orv::test

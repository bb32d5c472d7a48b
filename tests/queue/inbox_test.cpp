#include "queue/inbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "queue_fixture.h"

namespace orv::test {
namespace {

class InboxMoveTest : public QueueTest {
 protected:
  void Put(const std::string& folder, const std::string& name, const std::string& bytes) {
    WriteText(folder + "/" + name, bytes);
  }
  // The files of a folder with their contents.
  std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& n : List(folder)) out[n] = ReadText(folder + "/" + n);
    return out;
  }
  void MakeOld(const std::string& path) {
    timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Checks one move of the inbox into to: names kept where free, a taken name
  // under new digits, nothing overwritten, other names left.
  void MovesTheQueueFilesInto(const std::string& to) {
    Put(Inbox(), "000100001_PC001.NP5", "one^_-_^\r\n");
    Put(Inbox(), "000200002_PN000.WA3", std::string("RIFF\0\0", 6));
    Put(Inbox(), "000300003_PC001.NP5", "taken there^_-_^\r\n");
    Put(Inbox(), "notes.txt", "not a queue file");
    Put(Inbox(), ".000400004_PC001.NP5", "in the making");
    files::MakeDirs(to);
    Put(to, "000300003_PC001.NP5", "the partner's own^_-_^\r\n");
    const queuefiles::InboxMove r = queuefiles::MoveInbox(Inbox(), to, "T1");
    EXPECT_EQ(r.moved, 3);
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(r.held);
    EXPECT_EQ(List(Inbox()), (std::vector<std::string>{".000400004_PC001.NP5", "notes.txt"}));
    auto there = Contents(to);
    EXPECT_EQ(there["000100001_PC001.NP5"], "one^_-_^\r\n");
    EXPECT_EQ(there["000200002_PN000.WA3"], std::string("RIFF\0\0", 6));
    EXPECT_EQ(there["000300003_PC001.NP5"], "the partner's own^_-_^\r\n");
    int renamed = 0;
    for (const auto& [name, bytes] : there)
      if (bytes == "taken there^_-_^\r\n") {
        ++renamed;
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(0003\d{5}_PC001\.NP5)"))) << name;
      }
    EXPECT_EQ(renamed, 1);
    for (const auto& n : List(to)) EXPECT_NE(n.rfind(".~tmp", 0), 0u) << n;
  }
};

TEST_F(InboxMoveTest, WithinOneFileSystem) {
  MovesTheQueueFilesInto(partner + "/MsgQueue");
  // A young text without its line end is renamed with the rest: the writer
  // still holding it open writes on into the moved file.
  const std::string half = Inbox() + "/000100005_PC001.NP5";
  int fd = ::open(half.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "hal", 3), 3);
  EXPECT_EQ(queuefiles::MoveInbox(Inbox(), partner + "/MsgQueue", "T1").moved, 1);
  ASSERT_EQ(::write(fd, "f^_-_^\r\n", 8), 8);
  ::close(fd);
  EXPECT_EQ(ReadText(partner + "/MsgQueue/000100005_PC001.NP5"), "half^_-_^\r\n");
  EXPECT_EQ(ErrorLog(), "");

  // A partner inbox that cannot be made: the files stay, logged once over
  // several calls.
  Put(Inbox(), "000100006_PC001.NP5", "stays^_-_^\r\n");
  const std::string gone = dataDir.path() + "/gone/MsgQueue";
  for (int i = 0; i < 3; ++i) {
    const queuefiles::InboxMove r = queuefiles::MoveInbox(Inbox(), gone, "T1");
    EXPECT_EQ(r.moved, 0);
    EXPECT_EQ(r.failed, 1);
  }
  EXPECT_TRUE(files::Exists(Inbox() + "/000100006_PC001.NP5"));
  const std::string log = ErrorLog();
  const size_t at = log.find("cannot be moved into " + gone);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("cannot be moved", at + 1), std::string::npos) << log;
}

// A move of many files yields to the message loop on the way, so that the
// ports and timers of a take-over of a full inbox are not held up by it.
TEST_F(InboxMoveTest, ManyFilesAreMovedWithYieldsOnTheWay) {
  for (int i = 0; i < 450; ++i) Put(Inbox(), "0001" + vb::ZeroPad(i, 5) + "_PC001.NP5", "p^_-_^\r\n");
  const std::string to = partner + "/MsgQueue";
  size_t movedAtYield = 0;
  sim.post([&] { movedAtYield = List(to).size(); });
  EXPECT_EQ(queuefiles::MoveInbox(Inbox(), to, "T1").moved, 450);
  EXPECT_EQ(movedAtYield, 100u);
  EXPECT_EQ(List(to).size(), 450u);
}

// Across file systems the files are copied, synced and deleted; a young text
// without its line end waits, since a copy would lose what its writer adds.
TEST_F(InboxMoveTest, AcrossFileSystems) {
  const std::string mnt = dataDir.path() + "/other";
  files::MakeDirs(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a file system here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  MovesTheQueueFilesInto(mnt + "/MsgQueue");

  Put(Inbox(), "000100005_PC001.NP5", "half");
  EXPECT_EQ(queuefiles::MoveInbox(Inbox(), mnt + "/MsgQueue", "T1").moved, 0);
  EXPECT_TRUE(files::Exists(Inbox() + "/000100005_PC001.NP5"));
  MakeOld(Inbox() + "/000100005_PC001.NP5");
  EXPECT_EQ(queuefiles::MoveInbox(Inbox(), mnt + "/MsgQueue", "T1").moved, 1);
  EXPECT_EQ(ReadText(mnt + "/MsgQueue/000100005_PC001.NP5"), "half");
  EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace orv::test

#include "queue/inbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <vector>

#include "queue/pages_in_hand.h"
#include "monitor/failure_rows.h"
#include "queue/queue_sweep.h"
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
    // The new name is logged; nothing else is.
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("Queue file 000300003_PC001.NP5 of " + Inbox() + " is moved into " + to + " as 0003"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cannot be moved"), std::string::npos) << log;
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

// A page that cannot be moved is tried again only every few seconds, however
// often its folder is moved (a hand-over is asked at every tick): told once,
// with when it is tried again, and counted as not moved meanwhile; once the
// cause is mended and that time has come, it goes over once. Both causes: a
// folder that refuses the page (an immutable one), a file where the folder
// would be.
TEST_F(InboxMoveTest, APageThatCannotBeMovedIsTriedAgainEveryFewSecondsAndToldOnce) {
  const std::string to = partner + "/MsgQueue";
  const struct {
    const char* what;
    std::function<bool()> spoil;
    std::function<void()> mend;
    const char* told;
  } cases[] = {
      {"the folder refuses the page",
       [&] {
         files::MakeDirs(to);
         return SetImmutable(to, true);
       },
       [&] { SetImmutable(to, false); }, "cannot be moved into"},
      {"a file stands where the folder would be",
       [&] {
         WriteText(to, "a file where the folder would be");
         return true;
       },
       [&] {
         ::unlink(to.c_str());
         files::MakeDirs(to);
       },
       "cannot be moved into"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "00010000" + std::to_string(++n) + "_PC001.NP5";
    Put(Inbox(), name, "later^_-_^\r\n");
    if (!c.spoil()) {
      std::cout << "[  SKIPPED ] " << c.what << ": this run cannot set the immutable flag\n";
      ::unlink((Inbox() + "/" + name).c_str());
      continue;
    }
    for (int pass = 0; pass < 3; ++pass) {
      const queuefiles::InboxMove r = queuefiles::MoveInbox(Inbox(), to, "T1");
      EXPECT_EQ(r.moved, 0);
      EXPECT_EQ(r.failed, 1);
      sim.advance(std::chrono::milliseconds(50));
    }
    c.mend();
    EXPECT_EQ(queuefiles::MoveInbox(Inbox(), to, "T1").moved, 0) << "tried again before its time";
    EXPECT_TRUE(files::Exists(Inbox() + "/" + name));
    sim.advance(queuefiles::kMoveRetryEvery);
    EXPECT_EQ(queuefiles::MoveInbox(Inbox(), to, "T1").moved, 1);
    EXPECT_EQ(Contents(to), (std::map<std::string, std::string>{{name, "later^_-_^\r\n"}}));
    const std::string log = ErrorLog();
    EXPECT_EQ(log.find(c.told), log.rfind(c.told)) << "told more than once: " << log;
    EXPECT_NE(log.find(c.told), std::string::npos) << log;
    EXPECT_NE(log.find("tried again every 5 seconds."), std::string::npos) << log;
    ::unlink((to + "/" + name).c_str());
    ::rmdir(to.c_str());
    ::unlink((programDir.path() + "/" + gAppName + ".log").c_str());
  }
}

// A move of many files yields to the message loop on the way, so that the
// ports and timers of a take-over of a full inbox are not held up by it.
TEST_F(InboxMoveTest, ManyFilesAreMovedWithYieldsOnTheWay) {
  for (int i = 0; i < 450; ++i) Put(Inbox(), "0001" + vb::ZeroPad(i, 5) + "_PC001.NP5", "p^_-_^\r\n");
  const std::string to = partner + "/MsgQueue";
  // What the partner's folder held each time the loop ran during the move:
  // the look posts itself again, so it runs once at every pump (a bounded
  // wait on the partner's folder, on a slow machine, pumps before the first
  // file has moved as well).
  std::vector<size_t> seen;
  bool moving = true;
  std::function<void()> look = [&] {
    if (!moving) return;
    seen.push_back(List(to).size());
    sim.post(look);
  };
  sim.post(look);
  EXPECT_EQ(queuefiles::MoveInbox(Inbox(), to, "T1").moved, 450);
  moving = false;
  sim.pumpEvents();  // the last look posted runs now, and posts no other
  // The loop ran while files were still to be moved, by the move's own yield
  // after its first hundred at the latest.
  const auto first = std::find_if(seen.begin(), seen.end(), [](size_t n) { return n > 0; });
  ASSERT_NE(first, seen.end()) << "the loop never ran while files were moved: " << testing::PrintToString(seen);
  EXPECT_LE(*first, 100u) << testing::PrintToString(seen);
  EXPECT_EQ(List(to).size(), 450u);
}

// Across file systems the files are copied, synced and deleted; a young text
// without its line end is waited for, since a copy would lose what its writer
// adds: taken whole once its writer ends the line, or after five seconds as
// it stands, which the log names. None is left behind without a word.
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

  // Its writer ends the line a second on.
  const std::string writing = Inbox() + "/000100005_PC001.NP5";
  Put(Inbox(), "000100005_PC001.NP5", "half");
  const Runtime::TimerId ends = sim.startTimer(1000, [&] {
    if (ReadText(writing) == "half") Put(Inbox(), "000100005_PC001.NP5", "half, then whole\r\n");
  });
  const SteadyTimePoint began = sim.steadyNow();
  EXPECT_EQ(queuefiles::MoveInbox(Inbox(), mnt + "/MsgQueue", "T1").moved, 1);
  sim.stopTimer(ends);
  EXPECT_LT(sim.steadyNow() - began, std::chrono::seconds(5));
  EXPECT_FALSE(files::Exists(writing));
  EXPECT_EQ(ReadText(mnt + "/MsgQueue/000100005_PC001.NP5"), "half, then whole\r\n");
  // Its writer goes on for ever: taken after five seconds as it stands.
  Put(Inbox(), "000100006_PC001.NP5", "stalled");
  EXPECT_EQ(queuefiles::MoveInbox(Inbox(), mnt + "/MsgQueue", "T1").moved, 1);
  EXPECT_EQ(ReadText(mnt + "/MsgQueue/000100006_PC001.NP5"), "stalled");
  EXPECT_NE(ErrorLog().find("Queue file 000100006_PC001.NP5 of " + Inbox() + " was still being written 5 seconds on; "
                            "it goes into " + mnt + "/MsgQueue as it stands."),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(ErrorLog().find("cannot be moved"), std::string::npos);
}

// The pages of a data folder that its server has not ended go to the same
// folders of the other: the inbox's queue files, the copies waiting in the
// service folders and the pages in hand that no output of this server holds,
// each under its queue name, or under new digits (logged) where a waiting page
// or a page in hand has that name there. Pages that have ended (set aside),
// that an output of this server holds, and files in the making stay.
TEST_F(InboxMoveTest, EveryPageNotEndedOfAQueueFolderGoesToTheSameFolders) {
  const std::string from = Inbox(), to = partner + "/MsgQueue";
  files::MakeDirs(from + "/Email");
  files::MakeDirs(from + "/TNPP");
  files::MakeDirs(from + "/SerialOut/COM002");
  files::MakeDirs(from + "/PCCardTX/TX1");
  Put(from, "000100001_PC001.NP5", "inbox^_-_^\r\n");
  Put(from + "/Email", ".InHand.000500001_PN000.NP5", "mail in hand\r\n");
  Put(from + "/Email", "000500002_PN000.NP5", "mail waiting\r\n");
  Put(from + "/TNPP", ".InHand.001200001_PN000.NP5", "tnpp in hand\r\n");
  Put(from + "/TNPP", "001200002_PN000.NP5", "tnpp waiting\r\n");
  Put(from + "/TNPP", ".001200003_PN000.NP5", "in the making\r\n");
  Put(from + "/SerialOut/COM002", "001300001_PN000.NP5", "serial waiting\r\n");
  Put(from + "/PCCardTX/TX1", "010100001_PN000.NP5", "ended^_-_^\r\n");
  SetAsideQueueFile(from + "/PCCardTX/TX1/010100001_PN000.NP5", "has ended but cannot be removed", "T1");
  // This server's output holds one page still.
  Put(from + "/PCCardTX/TX1", "010100002_PN000.NP5", "held\r\n");
  ASSERT_TRUE(TakePageInHand(from + "/PCCardTX/TX1/010100002_PN000.NP5", "T1"));
  // The partner has pages of two of these names: one waiting, one in hand.
  files::MakeDirs(to + "/Email");
  files::MakeDirs(to + "/TNPP");
  Put(to + "/Email", "000500001_PN000.NP5", "the partner's mail\r\n");
  Put(to + "/TNPP", ".InHand.001200002_PN000.NP5", "the partner's tnpp\r\n");

  const queuefiles::PagesMove r = queuefiles::MoveQueuePages(from, to, "T1");
  EXPECT_EQ(r.inbox.moved, 1);
  EXPECT_EQ(r.waiting, 3);
  EXPECT_EQ(r.inHand, 2);
  EXPECT_EQ(r.failed + r.inbox.failed, 0);
  EXPECT_TRUE(r.unreachable.empty());
  EXPECT_EQ(r.Counts(), "1 queue file(s) of the inbox, 3 waiting in service folders, 2 in hand");

  EXPECT_EQ(List(from), std::vector<std::string>{});
  EXPECT_EQ(List(from + "/Email"), std::vector<std::string>{});
  EXPECT_EQ(List(from + "/TNPP"), std::vector<std::string>{".001200003_PN000.NP5"});
  EXPECT_EQ(List(from + "/SerialOut/COM002"), std::vector<std::string>{});
  EXPECT_EQ(List(from + "/PCCardTX/TX1"),
            (std::vector<std::string>{".InHand.010100002_PN000.NP5", "010100001_PN000.NP5"}));
  EXPECT_EQ(ReadText(to + "/000100001_PC001.NP5"), "inbox^_-_^\r\n");
  EXPECT_EQ(ReadText(to + "/SerialOut/COM002/001300001_PN000.NP5"), "serial waiting\r\n");
  EXPECT_EQ(ReadText(to + "/Email/000500002_PN000.NP5"), "mail waiting\r\n");
  EXPECT_EQ(ReadText(to + "/TNPP/001200001_PN000.NP5"), "tnpp in hand\r\n");
  EXPECT_EQ(List(to + "/PCCardTX/TX1"), std::vector<std::string>{});
  // The taken names: nothing replaced, the page under new digits.
  EXPECT_EQ(ReadText(to + "/Email/000500001_PN000.NP5"), "the partner's mail\r\n");
  EXPECT_EQ(ReadText(to + "/TNPP/.InHand.001200002_PN000.NP5"), "the partner's tnpp\r\n");
  EXPECT_FALSE(files::Exists(to + "/TNPP/001200002_PN000.NP5"));
  const auto email = Contents(to + "/Email");
  const auto tnpp = Contents(to + "/TNPP");
  ASSERT_EQ(email.size(), 3u);
  ASSERT_EQ(tnpp.size(), 3u);
  std::map<std::string, std::string> renamed;
  for (const auto* folder : {&email, &tnpp})
    for (const auto& [name, bytes] : *folder)
      if (bytes == "mail in hand\r\n" || bytes == "tnpp waiting\r\n") renamed[bytes] = name;
  EXPECT_TRUE(std::regex_match(renamed["mail in hand\r\n"], std::regex(R"(0005\d{5}_PN000\.NP5)")));
  EXPECT_TRUE(std::regex_match(renamed["tnpp waiting\r\n"], std::regex(R"(0012\d{5}_PN000\.NP5)")));
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Queue file 000500001_PN000.NP5 of " + from + "/Email is moved into " + to + "/Email as " +
                     renamed["mail in hand\r\n"]),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Queue file 001200002_PN000.NP5 of " + from + "/TNPP is moved into " + to + "/TNPP as " +
                     renamed["tnpp waiting\r\n"]),
            std::string::npos)
      << log;
}

// A page that cannot be removed from the folder it leaves (an immutable file)
// goes over once, from the inbox, a service folder and a page in hand alike:
// the copy is the page from then on, under new digits where its name is
// taken; the file that stays is set aside, told once, and a later move
// passes it over.
TEST_F(InboxMoveTest, APageThatCannotBeRemovedGoesOverOnce) {
  const std::string from = Inbox(), to = partner + "/MsgQueue";
  files::MakeDirs(from + "/TNPP");
  Put(from, "000100001_PC001.NP5", "inbox^_-_^\r\n");
  Put(from + "/TNPP", "001200002_PN000.NP5", "tnpp waiting\r\n");
  Put(from + "/TNPP", ".InHand.001200003_PN000.NP5", "tnpp in hand\r\n");
  Put(to, "000100001_PC001.NP5", "the partner's own\r\n");
  {
    ImmutableFile inbox(from + "/000100001_PC001.NP5");
    ImmutableFile waiting(from + "/TNPP/001200002_PN000.NP5");
    ImmutableFile inHand(from + "/TNPP/.InHand.001200003_PN000.NP5");
    if (!inbox.ok() || !waiting.ok() || !inHand.ok()) GTEST_SKIP() << "this run cannot make a file immutable";
    EXPECT_EQ(queuefiles::MoveQueuePages(from, to, "T1").Counts(),
              "1 queue file(s) of the inbox, 1 waiting in service folders, 1 in hand");
    for (int again = 0; again < 2; ++again)
      EXPECT_EQ(queuefiles::MoveQueuePages(from, to, "T1").Counts(),
                "0 queue file(s) of the inbox, 0 waiting in service folders, 0 in hand");
    EXPECT_EQ(FilesBelow(from), (std::vector<std::string>{"000100001_PC001.NP5", "TNPP/.InHand.001200003_PN000.NP5",
                                                          "TNPP/001200002_PN000.NP5"}));
  }
  auto there = Contents(to);
  ASSERT_EQ(there.size(), 2u) << ::testing::PrintToString(there);
  EXPECT_EQ(there["000100001_PC001.NP5"], "the partner's own\r\n");
  std::string renamed;
  for (const auto& [name, bytes] : there)
    if (bytes == "inbox^_-_^\r\n") renamed = name;
  EXPECT_TRUE(std::regex_match(renamed, std::regex(R"(0001\d{5}_PC001\.NP5)"))) << renamed;
  EXPECT_EQ(Contents(to + "/TNPP"), (std::map<std::string, std::string>{{"001200002_PN000.NP5", "tnpp waiting\r\n"},
                                                                       {"001200003_PN000.NP5", "tnpp in hand\r\n"}}));
  const std::string log = ErrorLog();
  for (const std::string& told :
       {"Queue file 000100001_PC001.NP5 has gone over into " + to + " as " + renamed + ", but cannot be removed here (",
        "Queue file 001200002_PN000.NP5 has gone over into " + to + "/TNPP as 001200002_PN000.NP5, but cannot be",
        "Queue file .InHand.001200003_PN000.NP5 has gone over into " + to + "/TNPP as 001200003_PN000.NP5, but",
        "Queue file 000100001_PC001.NP5 of " + from + " is moved into " + to + " as " + renamed})
    EXPECT_EQ(Occurrences(log, told), 1u) << told << "\n" << log;
  EXPECT_EQ(log.find("cannot be moved"), std::string::npos) << log;
}

// A service folder that is there but cannot be listed (here a link that
// loops, as a share that is gone answers with an error) is named; its pages
// stay, and the other folders move.
TEST_F(InboxMoveTest, AServiceFolderThatCannotBeListedIsNamed) {
  const std::string from = Inbox(), to = partner + "/MsgQueue";
  files::MakeDirs(from + "/TNPP");
  Put(from + "/TNPP", "001200002_PN000.NP5", "tnpp waiting\r\n");
  ASSERT_EQ(::symlink("Email", (from + "/Email").c_str()), 0);
  const queuefiles::PagesMove r = queuefiles::MoveQueuePages(from, to, "T1");
  EXPECT_EQ(r.waiting, 1);
  ASSERT_EQ(r.unreachable.size(), 1u);
  EXPECT_EQ(r.unreachable[0], from + "/Email (Device I/O error (" + std::strerror(ELOOP) + "))");
  EXPECT_NE(r.Counts().find("; not reachable, their pages stay there: " + from + "/Email ("), std::string::npos);
  EXPECT_TRUE(files::Exists(to + "/TNPP/001200002_PN000.NP5"));
}

}  // namespace
}  // namespace orv::test

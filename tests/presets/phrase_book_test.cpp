// The phrase book file: reading, saving, and deleting with its backup, also
// while another process holds the book locked.
#include "presets/phrase_book.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/hanging_share.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/windows1252.h"
#include "records/record_fixtures.h"
#include "records/record_lock.h"

namespace orv {
namespace {

using test::ReadText;
using test::WriteText;

std::string Book(const std::vector<std::string>& phrases) {
  std::string out;
  for (const std::string& p : phrases) {
    std::string r = p;
    r.resize(100, ' ');
    out += r;
  }
  return out;
}

class PhraseBookTest : public test::DataFolderTest {
 protected:
  std::string book() const { return data.file("Messages.DBS"); }
};

TEST_F(PhraseBookTest, ReadingAMissingBookCreatesItOnlyForThePicker) {
  std::vector<std::string> phrases{"gone"};
  EXPECT_TRUE(LoadPhrases(phrases));
  EXPECT_TRUE(phrases.empty());
  EXPECT_FALSE(files::Exists(book()));
  phrases = {"gone"};
  EXPECT_TRUE(LoadPhraseList(phrases));
  EXPECT_TRUE(phrases.empty());
  EXPECT_EQ(ReadText(book()), "");
}

TEST_F(PhraseBookTest, SaveAddsAndReplacesTrimmedRecords) {
  ASSERT_TRUE(SavePhrase(WriteScope::Server(), "", "   Call the ward  ", 1));
  ASSERT_TRUE(SavePhrase(WriteScope::Server(), "", "Code blue\r\nroom 4", 2));
  ASSERT_TRUE(SavePhrase(WriteScope::Server(), "Call the ward", std::string(120, 'x'), 1));
  EXPECT_EQ(ReadText(book()), Book({std::string(100, 'x'), "Code blue\r\nroom 4"}));
  std::vector<std::string> phrases;
  ASSERT_TRUE(LoadPhrases(phrases));
  EXPECT_EQ(phrases, (std::vector<std::string>{std::string(100, 'x'), "Code blue\r\nroom 4"}));
}

TEST_F(PhraseBookTest, DeleteKeepsTheOrderAndTheOldBookAsBackup) {
  const std::string five = Book({"one", "two", "three", "four", "five"}) + "cut";
  WriteText(book(), five);
  ASSERT_TRUE(DeletePhrase(WriteScope::Server(), 3));
  EXPECT_EQ(ReadText(book()), Book({"one", "two", "four", "five"}));
  EXPECT_EQ(ReadText(data.file("Messages.BAK")), five);
  ASSERT_TRUE(DeletePhrase(WriteScope::Server(), 1));
  EXPECT_EQ(ReadText(data.file("Messages.BAK")), Book({"one", "two", "four", "five"}));
  for (const std::string& name : files::ListFiles(data.path()))
    EXPECT_TRUE(name == "Messages.DBS" || name == "Messages.BAK") << name;
  // A position that holds no phrase changes nothing and is logged.
  EXPECT_FALSE(DeletePhrase(WriteScope::Server(), 7));
  EXPECT_EQ(ReadText(book()), Book({"two", "four", "five"}));
  EXPECT_NE(logText().find("ID26"), std::string::npos);
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(PhraseBookTest, ABookLockedByAnotherProcessIsWaitedForThenLeftAlone) {
  const std::string two = Book({"one", "two"});
  WriteText(book(), two);
  const std::string cmd = "/usr/bin/python3 -c \"import fcntl,sys,time; f=open(sys.argv[1],'r+'); "
                          "fcntl.lockf(f, fcntl.LOCK_EX); print('locked', flush=True); sys.stdin.read()\" '" +
                          book() + "'";
  // The holder keeps its lock until its standard input closes.
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  char buf[16] = {};
  ASSERT_GT(::read(fromChild[0], buf, sizeof buf - 1), 0);
  ASSERT_EQ(std::string(buf).substr(0, 6), "locked");
  const auto before = sim.steadyNow();
  EXPECT_FALSE(DeletePhrase(WriteScope::Server(), 1));
  EXPECT_GE(sim.steadyNow() - before, std::chrono::milliseconds(3000));
  ::close(toChild[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fromChild[0]);
  EXPECT_EQ(ReadText(book()), two);
  EXPECT_FALSE(files::Exists(data.file("Messages.TMP")));
  EXPECT_FALSE(files::Exists(data.file("Messages.BAK")));
  EXPECT_NE(logText().find("ID26"), std::string::npos);
}

TEST_F(PhraseBookTest, AMissingDataFolderIsNamedInTheMessage) {
  gDatabasePath = data.file("gone");
  EXPECT_FALSE(SavePhrase(WriteScope::Server(), "", "x", 1));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.file("gone/Messages.DBS")) +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_NE(logText().find("ID27"), std::string::npos);
}

// A standby's data folder is the master's share. A deletion while it hangs
// is refused within the bound, saying that the folder does not answer, with
// nothing written, and the window's thread makes no call into the share:
// whether the share stops answering before the book is opened, or while the
// deletion waits for the partner's lock on the book.
struct HungDeletion {
  const char* name;
  bool partnerHolds;  // the partner holds the book's lock; the share hangs as it lets go
};

void PrintTo(const HungDeletion& c, std::ostream* os) { *os << c.name; }

class PhraseBookOnAHungShare : public test::RuntimeTest, public ::testing::WithParamInterface<HungDeletion> {
 protected:
  void TearDown() override {
    ResetServerState();
    RuntimeTest::TearDown();
  }
};

TEST_P(PhraseBookOnAHungShare, DeletionIsRefusedWithinTheBoundAndWritesNothing) {
  test::HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  ::mkdir((share.source() + "/data").c_str(), 0755);
  const std::string two = Book({"one", "two"});
  const std::string source = share.source() + "/data/Messages.DBS";
  WriteText(source, two);
  gDatabasePath = share.path() + "/data";
  gIsMasterServer = false;
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;

  int partner = -1;
  if (GetParam().partnerHolds) {
    // The partner's lock on the file behind the share: the deletion's own
    // lock, which goes to the share, waits for it.
    partner = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(partner, 0);
    ASSERT_TRUE(LockRecord(source, partner, 1, 0, 0));
    runtime().post([&] {
      share.Hang();
      ::close(partner);
    });
  } else {
    share.Hang();
  }
  const test::Rescue rescue(share);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(DeletePhrase(WriteScope::Server(), 1));
  const auto took = test::WaitedSince(share, began);
  test::ExpectAnsweredInTime(share, took, bound);
  test::ExpectNotAnsweringMessage(sim.messages);
  share.Answer();
  EXPECT_EQ(ReadText(source), two);
  for (const std::string& name : files::ListFiles(share.source() + "/data"))
    EXPECT_EQ(name, "Messages.DBS") << "nothing is written beside the book";
}

INSTANTIATE_TEST_SUITE_P(Hangs, PhraseBookOnAHungShare,
                         ::testing::Values(HungDeletion{"BeforeTheOpen", false}, HungDeletion{"AtTheLock", true}),
                         [](const ::testing::TestParamInfo<HungDeletion>& info) { return info.param.name; });

}  // namespace
}  // namespace orv

// Files placed without replacing another on shares whose file systems lack a
// way of doing it: one without hard links, one without a rename that keeps a
// file of the name, and one without either (as some SMB/CIFS, FUSE and NAS
// shares are), each a real FUSE share (tests/peers/hanging_share.cpp).
#include "core/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hanging_share.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/vb.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

class PlacementTest : public test::RuntimeTest {};

// Waits until done holds, at most ten seconds of real time.
bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::poll(nullptr, 0, 10);
  }
  return true;
}

size_t Lines(const std::string& text, const std::string& start) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (text.compare(at, start.size(), start) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

// On each kind of share: a new file is placed whole; a name that is taken
// keeps its file (WriteFileExclusive, RenameNoReplace and LinkNoReplace
// answer not made, EEXIST), and a free name takes the file; nothing is left
// beside them (no temporary, no claim). What a folder refuses is asked once:
// every placement after it, also through a symbolic link to the folder (the
// same folder on disk), goes the way the folder allows at once.
TEST_F(PlacementTest, EveryShareTakesAFileUnderAFreeNameOnlyAndIsAskedWhatItRefusesOnce) {
  const struct {
    const char* name;
    test::ShareRefuses refuses;
  } cases[] = {{"no hard links", {true, false}},
               {"no rename that keeps a file", {false, true}},
               {"neither", {true, true}}};
  // Each share stays mounted to the end, so that none takes the device
  // number of one unmounted before it (and its folders their inodes).
  std::vector<std::unique_ptr<test::HangingShare>> shares;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HangingShare& share = *shares.emplace_back(std::make_unique<test::HangingShare>(std::string(), c.refuses));
    if (!share.ok()) GTEST_SKIP() << share.why();
    ::mkdir((share.source() + "/q").c_str(), 0755);
    const std::string q = share.path() + "/q";
    test::TempDir local;
    const std::string link = local.file("q");
    ASSERT_EQ(::symlink(q.c_str(), link.c_str()), 0);

    EXPECT_EQ(files::WriteFileExclusive(q + "/a", "first", 5).naming(), files::Naming::kMade);
    const files::Placed second = files::WriteFileExclusive(link + "/a", "second", 6);
    EXPECT_EQ(second.naming(), files::Naming::kNotMade);
    EXPECT_EQ(second.refusal(), EEXIST);
    EXPECT_EQ(test::ReadText(share.source() + "/q/a"), "first");

    test::WriteText(share.source() + "/q/.moving", "moved");
    const files::Placed taken = files::RenameNoReplace(q + "/.moving", link + "/a");
    EXPECT_EQ(taken.naming(), files::Naming::kNotMade);
    EXPECT_EQ(taken.refusal(), EEXIST);
    EXPECT_EQ(files::RenameNoReplace(link + "/.moving", q + "/b").naming(), files::Naming::kMade);
    EXPECT_EQ(test::ReadText(share.source() + "/q/b"), "moved");
    const files::Placed linked = files::LinkNoReplace(q + "/b", link + "/c");
    EXPECT_EQ(linked.naming(), c.refuses.links ? files::Naming::kNotMade : files::Naming::kMade);
    EXPECT_EQ(linked.refusal(), c.refuses.links ? EPERM : 0);
    if (linked.naming() == files::Naming::kMade) {
      ASSERT_EQ(::unlink((share.source() + "/q/c").c_str()), 0);
    }
    const files::Placed linkTaken = files::LinkNoReplace(q + "/b", q + "/a");
    EXPECT_EQ(linkTaken.naming(), files::Naming::kNotMade);
    EXPECT_EQ(linkTaken.refusal(), c.refuses.links ? EPERM : EEXIST);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(files::WriteFileExclusive((i % 2 ? link : q) + "/n" + std::to_string(i), "n", 1).naming(),
                files::Naming::kMade);

    std::vector<std::string> names = files::ListFiles(share.source() + "/q");
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "n0", "n1", "n2", "n3"}));
    const std::string refused = share.Refused();
    EXPECT_EQ(Lines(refused, "noreplace "), c.refuses.noReplace ? 1u : 0u) << refused;
    // A hard link is asked of a folder without them once, by the placement
    // or by the link itself, whichever came first.
    EXPECT_EQ(Lines(refused, "link "), c.refuses.links ? 1u : 0u) << refused;
  }
}

// On a share without either way, a name is claimed before its file takes
// it: while that share hangs between the two, the name holds an empty file
// without permissions (the mark the queue's readers pass over); once the
// share answers, the whole file is there and nothing else. A claim a stopped
// writer left is removed at the next start with the temporaries, once it is
// old.
TEST_F(PlacementTest, ANameIsClaimedByAMarkedEmptyFileUntilItsWholeFileTakesIt) {
  test::HangingShare share({}, {true, true});
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  const test::Rescue rescue(share);
  ::mkdir((share.source() + "/MsgQueue").c_str(), 0755);
  const std::string page = "000100001_PC001.NP5";
  FolderLookLimit() = std::chrono::milliseconds(500);
  gIsMasterServer = false;

  // The first placement learns what the folder refuses; the next hangs at
  // the rename of its file over its claim.
  EXPECT_EQ(files::WriteFileExclusive(share.path() + "/MsgQueue/000100000_PC001.NP5", "x", 1).naming(),
            files::Naming::kMade);
  share.HangAt("rename", 1);
  const files::Placed hung = files::WriteFileExclusive(share.path() + "/MsgQueue/" + page, "whole^_-_^\r\n", 12);
  ASSERT_EQ(hung.naming(), files::Naming::kNotKnown) << "the share did not hang";
  EXPECT_TRUE(FolderRefusalBegan(hung.doubt())) << hung.doubt().text();
  ASSERT_TRUE(share.Hung());
  struct stat st;
  const std::string claimed = share.source() + "/MsgQueue/" + page;
  ASSERT_EQ(::stat(claimed.c_str(), &st), 0);
  EXPECT_TRUE(files::IsPlacementClaim(st));

  share.Answer();
  ASSERT_TRUE(Eventually([&] { return test::ReadText(claimed) == "whole^_-_^\r\n"; }));
  ASSERT_EQ(::stat(claimed.c_str(), &st), 0);
  EXPECT_FALSE(files::IsPlacementClaim(st));
  EXPECT_EQ(files::ListFiles(share.source() + "/MsgQueue"),
            (std::vector<std::string>{"000100000_PC001.NP5", page}));

  // A claim left by a writer that stopped (and an empty file of another
  // program, which is no claim) in a local folder, an hour old.
  test::TempDir local;
  const int fd = ::open(local.file("000100002_PC001.NP5").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
  ASSERT_GE(fd, 0);
  ::close(fd);
  test::WriteText(local.file("000100003_PC001.NP5"), "");
  const auto now = std::chrono::system_clock::now();
  for (const char* name : {"000100002_PC001.NP5", "000100003_PC001.NP5"}) {
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, local.file(name).c_str(), old, 0), 0);
  }
  files::LeftoverRemoval removal(std::chrono::seconds(60), now);
  removal.Add(local.path(), false);
  while (removal.Step(64)) {
  }
  EXPECT_EQ(removal.removed(), 1);
  EXPECT_EQ(files::ListFiles(local.path()), std::vector<std::string>{"000100003_PC001.NP5"});
}

// A temporary says whose it is: the look for leftovers removes this
// server's own once it is a minute old (also one of an earlier run of the
// same program folder, whose mark it keeps), and another writer's (the
// partner's, which it may still be settling) only once it is an hour old.
TEST_F(PlacementTest, AnotherWritersTemporaryIsLeftForAnHour) {
  const unsigned long long mark = files::WriterMark();
  EXPECT_EQ(files::WriterMark(), mark) << "one mark for the program folder";
  test::TempDir local;
  const std::string own = files::TempNameFor(local.file("x"));
  char others[64];
  std::snprintf(others, sizeof others, ".~tmp-12-1-%016llx", mark ^ 0x10);
  for (const std::string& name : {own, local.file(others)}) test::WriteText(name, "page");
  EXPECT_FALSE(files::IsAnothersTemporary(own.substr(own.rfind('/') + 1)));
  EXPECT_TRUE(files::IsAnothersTemporary(others));
  const auto sweep = [&](std::chrono::seconds after) {
    files::LeftoverRemoval removal(std::chrono::seconds(60), std::chrono::system_clock::now() + after);
    removal.Add(local.path(), false);
    while (removal.Step(64)) {
    }
    return files::ListFiles(local.path());
  };
  EXPECT_EQ(sweep(std::chrono::seconds(30)).size(), 2u);
  EXPECT_EQ(sweep(std::chrono::minutes(2)), std::vector<std::string>{others});
  EXPECT_EQ(sweep(std::chrono::minutes(59)), std::vector<std::string>{others});
  EXPECT_TRUE(sweep(std::chrono::minutes(61)).empty());
  // The mark is kept in the program folder: a start finds it again.
  const std::string record = gProgramFolder + "/UnsettledNamings.txt";
  if (!gProgramFolder.empty()) {
    EXPECT_NE(test::ReadText(record).find("writer\t"), std::string::npos) << test::ReadText(record);
  }
}

}  // namespace
}  // namespace orv

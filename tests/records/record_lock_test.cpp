// The record lock and the rewrite of one record under it on a share that
// hangs (FUSE, whose record locks go to the share as a network share's go to
// its server): each lock try, the read and the write are the folder's
// worker's, waited for within the bound, and refused saying so.
#include "records/record_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/hanging_share.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "support/busy_machine.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {


// A standby's record file "data/Rec.DBS" of two 8-byte records on the share
// (its data folder is the master's share), the gate's bound a second.
class RecordLockGateTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    if (!share.ok()) GTEST_SKIP() << share.why();
    ::mkdir((share.source() + "/data").c_str(), 0755);
    test::WriteText(source, "record1 record2 ");
    FolderLookLimit() = bound;
    gIsMasterServer = false;
  }
  void TearDown() override {
    share.Answer();
    ResetServerState();
    RuntimeTest::TearDown();
  }
  test::HangingShare share;
  const test::AnswerAtEnd answerAtEnd{share};

  const std::string path = share.path() + "/data/Rec.DBS";
  const std::string source = share.source() + "/data/Rec.DBS";
  const std::chrono::milliseconds bound{1000};
};

TEST_F(RecordLockGateTest, ARecordReadOnAShareThatHangsAfterTheOpenIsRefusedWithinTheBound) {
  // The partner's open of the file behind the share holds record 2's lock;
  // the rewrite waits for it, and the share stops answering as it is
  // released: after the open, at the lock's next try, before the read.
  const int other = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(LockRecord(source, other, 2, 8, 0));
  runtime().post([&] {
    share.Hang();
    UnlockRecord(source, other, 2, 8);
  });
  const test::Rescue rescue(share);
  bool changed = false;
  const auto began = std::chrono::steady_clock::now();
  try {
    RewriteLockedRecord(
        WriteScope::Server(), path, 2, 8, [&](RecordBuffer&, bool) { changed = true; }, false);
    ADD_FAILURE() << "a read the share did not answer was not refused";
  } catch (const vb::VbException& e) {
    EXPECT_TRUE(FolderNotAnswering(e.error)) << e.error.text();
  }
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_FALSE(changed) << "nothing is written from a record that was not read";
  test::ExpectAnsweredInTime(share, took, bound);
  share.Answer();
  ::close(other);
  EXPECT_EQ(test::ReadText(share.source() + "/data/Rec.DBS"), "record1 record2 ");
}

TEST_F(RecordLockGateTest, ALockOnAShareThatHangsIsRefusedWithinTheBoundAndItsReleaseAtOnce) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  share.Hang();
  const test::Rescue rescue(share);
  const auto began = std::chrono::steady_clock::now();
  try {
    LockRecord(path, fd, 1, 8, 0);
    ADD_FAILURE() << "a lock the share did not answer was not refused";
  } catch (const vb::VbException& e) {
    EXPECT_TRUE(FolderNotAnswering(e.error)) << e.error.text();
  }
  const auto locked = std::chrono::steady_clock::now();
  // The folder is known not to answer: the release is not asked of it (a
  // release held in the share would be let go by the rescue, a minute on).
  UnlockRecord(path, fd, 1, 8);
  EXPECT_LT(std::chrono::steady_clock::now() - locked, test::kBusyMachineSlack);
  test::ExpectAnsweredInTime(share, locked - began, bound);
  share.Answer();
  ::close(fd);
}

// The share stops answering while the record's lock is held: the write and
// the release are refused, and so is the close. Once the share answers
// again the file is closed, which releases the lock: the partner can lock
// the record, as it could not while this server held it for ever.
TEST_F(RecordLockGateTest, ALockHeldWhenTheShareStopsAnsweringIsReleasedOnceItAnswers) {
  const test::Rescue rescue(share);
  try {
    RewriteLockedRecord(
        WriteScope::Server(), path, 1, 8, [&](RecordBuffer&, bool) { share.Hang(); }, false);
    ADD_FAILURE() << "a write the share did not answer was not refused";
  } catch (const vb::VbException& e) {
    EXPECT_TRUE(FolderNotAnswering(e.error)) << e.error.text();
  }
  const int partner = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(partner, 0);
  auto partnerLocks = [&] {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 8;
    return ::fcntl(partner, F_OFD_SETLK, &fl) == 0;
  };
  EXPECT_FALSE(partnerLocks()) << "the lock was not held while the share hung";
  share.Answer();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool locked = false;
  while (!(locked = partnerLocks()) && std::chrono::steady_clock::now() < until) {
    runtime().pumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(locked) << "the record's lock stayed held after the share answered";
  ::close(partner);
  EXPECT_TRUE(test::NoDescriptorOnceAnswered(share)) << test::DescriptorsOn(share.path()) << " open on the share";
}

// The share stops answering before the record file is opened: the open
// begins on the folder's thread and passes its bound. The rewrite is told
// that nothing was read or written (an open writes no record, however late
// it returns), and once the share answers the descriptor that open gave is
// closed by the folder's thread: no descriptor is left open, no lock held
// against the partner, and no record was written, as none was read.
TEST_F(RecordLockGateTest, AnOpenThatBeganAndPassedItsBoundLeavesNoDescriptorOpen) {
  share.Hang();
  const test::Rescue rescue(share);
  bool changed = false;
  try {
    RewriteLockedRecord(
        WriteScope::Server(), path, 1, 8, [&](RecordBuffer&, bool) { changed = true; }, true);
    ADD_FAILURE() << "an open the share did not answer was not refused";
  } catch (const vb::VbException& e) {
    EXPECT_TRUE(FolderNotAnswering(e.error)) << e.error.text();
    EXPECT_EQ(e.error.description, FolderNotAnsweringText(share.path())) << e.error.text();
  }
  EXPECT_FALSE(changed);
  share.Answer();
  EXPECT_TRUE(test::NoDescriptorOnceAnswered(share)) << test::DescriptorsOn(share.path()) << " open on the share";
  EXPECT_EQ(test::ReadText(source), "record1 record2 ");
}

}  // namespace
}  // namespace orv

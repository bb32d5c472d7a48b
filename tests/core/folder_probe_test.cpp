#include "core/folder_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

// A folder look that hangs (a share that does not answer) until released.
std::mutex gHangMutex;
std::condition_variable gHangCv;
bool gHang = true;
std::atomic<int> gLooksMade{0};
std::atomic<int> gLooksEnded{0};

FolderLook HangingLook(const std::string&) {
  ++gLooksMade;
  {
    std::unique_lock<std::mutex> lock(gHangMutex);
    gHangCv.wait(lock, [] { return !gHang; });
  }
  FolderLook look;
  look.opens = true;
  look.modeLine = "1";
  ++gLooksEnded;
  return look;
}

// The looks tell in the program folder's log when a folder does not answer.
class FolderProbeTest : public test::RuntimeTest {};

// A look that still hangs when its bound has passed decides nothing: the
// next call makes a new look beside it, but while two hang none more is
// made. Once the folder answers, a call sees it.
TEST_F(FolderProbeTest, AHungLookNoLongerDecidesAndAtMostOneMoreIsMade) {
  std::vector<std::shared_ptr<FolderProbe>> probes;
  const std::chrono::milliseconds limit(30);
  EXPECT_FALSE(LookAtFoldersBounded({"share"}, limit, probes, HangingLook).front().opens);
  EXPECT_EQ(gLooksMade.load(), 1);
  EXPECT_FALSE(LookAtFoldersBounded({"share"}, limit, probes, HangingLook).front().opens);
  EXPECT_EQ(gLooksMade.load(), 2) << "a new look beside the one that hangs";
  EXPECT_FALSE(LookAtFoldersBounded({"share"}, limit, probes, HangingLook).front().opens);
  EXPECT_EQ(gLooksMade.load(), 2) << "no third look while two hang";
  {
    std::lock_guard<std::mutex> lock(gHangMutex);
    gHang = false;
  }
  gHangCv.notify_all();
  // Both hung looks end (bounded wait: their threads are released).
  for (int i = 0; i < 2000 && gLooksEnded.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gLooksEnded.load(), 2);
  const FolderLook look = LookAtFoldersBounded({"share"}, std::chrono::milliseconds(5000), probes, HangingLook).front();
  EXPECT_TRUE(look.opens);
  EXPECT_EQ(look.modeLine, "1");
}

// A Mode.txt that is not a regular file (a FIFO, which would block whoever
// opens it for reading) is not read: the look answers at once with an error.
TEST_F(FolderProbeTest, AModeFileThatIsNotARegularFileIsNotRead) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("Mode.txt").c_str(), 0600), 0);
  std::vector<std::shared_ptr<FolderProbe>> probes;
  const FolderLook look = LookAtFoldersBounded({dir.path()}, std::chrono::milliseconds(5000), probes).front();
  EXPECT_TRUE(look.opens);
  EXPECT_EQ(look.modeLine, "");
  EXPECT_NE(look.readError.find("is not a regular file"), std::string::npos) << look.readError;
  ::unlink(dir.file("Mode.txt").c_str());
  test::WriteText(dir.file("Mode.txt"), "1\r\n");
  EXPECT_EQ(LookAtFolder(dir.path()).modeLine, "1\r");
}

class FolderWorkTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    FolderLookLimit() = std::chrono::milliseconds(200);
    // Every call on a folder named "share" hangs until released.
    FolderCallHook() = [state = hang_](const std::string& folder) {
      if (folder != "share") return;
      std::unique_lock<std::mutex> lock(state->m);
      state->cv.wait(lock, [&] { return !state->hung; });
    };
  }
  void TearDown() override {
    // The folder work stops before the share lets its calls return.
    ResetServerState();
    Release();
    RuntimeTest::TearDown();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(hang_->m);
    hang_->hung = false;
    hang_->cv.notify_all();
  }
  std::string Log() const { return test::ReadText(programDir.file(gAppName + ".log")); }
  // Serves the message loop until done holds, at most ten seconds of real
  // time.
  bool ServeUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      sim.waitEvents(10);
    }
    return true;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  struct Hang {
    std::mutex m;
    std::condition_variable cv;
    bool hung = true;
  };
  std::shared_ptr<Hang> hang_ = std::make_shared<Hang>();
};

// A piece of folder work that does not return within its bound leaves its
// folder not answering, which is told once: while it hangs the callers go on
// at once and nothing more is given to that folder (another folder's work
// runs as ever). Once the piece returns, its result reaches the window's
// thread, the folder answers again (told once), and work runs there again.
TEST_F(FolderWorkTest, APieceThatHangsLeavesItsFolderNotAnsweringUntilItReturns) {
  std::vector<int> late;
  EXPECT_FALSE(FolderWork<int>("share", [] { return 1; }, [&](int r) { late.push_back(r); }));
  EXPECT_FALSE(FolderAnswers("share"));
  std::atomic<bool> ranWhileHung{false};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(FolderWork<int>("share", [&] {
    ranWhileHung = true;
    return 2;
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100)) << "no wait while it hangs";
  EXPECT_EQ(FolderWork<int>("other", [] { return 3; }), std::optional<int>(3));
  EXPECT_EQ(Count(Log(), "The folder share does not answer"), 1u) << Log();

  Release();
  ASSERT_TRUE(ServeUntil([&] { return !late.empty(); }));
  EXPECT_EQ(late, std::vector<int>{1});
  EXPECT_FALSE(ranWhileHung.load()) << "what was asked while it hung is never run";
  EXPECT_TRUE(FolderAnswers("share"));
  EXPECT_EQ(FolderWork<int>("share", [] { return 4; }), std::optional<int>(4));
  EXPECT_EQ(Count(Log(), "The folder share answers again"), 1u) << Log();
  EXPECT_EQ(Count(Log(), "The folder share does not answer"), 1u) << Log();
}

// Two paths are one folder when the places learned for them (or for the
// folders they lie below) are one, whatever their texts; a folder whose
// place could not be learned (not there, or its look hung) is compared by its
// text, as Linux compares paths: letter case kept.
TEST_F(FolderWorkTest, FoldersCompareByThePlacesLearnedOrElseByTheirText) {
  test::TempDir root;
  files::MakeDirs(root.file("Data"));
  ASSERT_EQ(::symlink(root.file("Data").c_str(), root.file("Link").c_str()), 0);
  ASSERT_EQ(::symlink(root.file("Data").c_str(), root.file("Unlearned").c_str()), 0);
  LearnFolderPlaces({root.file("Data"), root.file("Link"), "share"});
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {root.file("Data"), root.file("Link"), true},
      {root.file("Data") + "/MsgQueue", root.file("Link") + "/./MsgQueue/", true},
      {root.file("Data") + "/MsgQueue", root.file("Link") + "/msgqueue", false},
      {root.file("Data"), root.file("data"), false},
      {root.file("Data"), root.file("Unlearned"), false},
      {"share", "share/", true},
      {"share", root.file("Data"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameFolderAsLearned(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace orv

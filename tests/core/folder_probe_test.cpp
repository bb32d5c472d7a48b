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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/hanging_share.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "core/record_io.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "support/busy_machine.h"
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

// A look that returns at a time the test sets (a folder that answers
// slowly).
std::mutex gLookEndsMutex;
std::chrono::steady_clock::time_point gLookEndsAt;

FolderLook LookEndingLate(const std::string& folder) {
  std::chrono::steady_clock::time_point end;
  {
    std::lock_guard<std::mutex> lock(gLookEndsMutex);
    end = gLookEndsAt;
  }
  std::this_thread::sleep_until(end);
  return LookAtFolder(folder);
}

// Whether the folder takes a piece that may be dropped now: one that does
// not answer refuses it at once.
bool TakesWork(const std::string& folder) { return RunFolderWork(folder, {"a look", true}, [] {}) == Touch::kDone; }

// The looks tell in the program folder's log when a folder does not answer.
class FolderProbeTest : public test::RuntimeTest {};

// A look that does not answer within its bound leaves its folder not
// answering: while it hangs no look more is made there and none is waited
// for (a call answers at once that the folder did not answer). Once the look
// returns, the folder answers again and a call sees it.
TEST_F(FolderProbeTest, AFolderWhoseLookHangsIsNotLookedAtAgainUntilItReturns) {
  const std::chrono::milliseconds limit(100);
  const FolderLook first = LookAtFoldersBounded({"share"}, limit, HangingLook).front();
  EXPECT_FALSE(first.opens);
  EXPECT_FALSE(first.answered);
  EXPECT_EQ(gLooksMade.load(), 1);
  // Asked again with a bound of a minute, which a wait for it would cost.
  const auto before = std::chrono::steady_clock::now();
  const FolderLook again = LookAtFoldersBounded({"share"}, std::chrono::minutes(1), HangingLook).front();
  EXPECT_LT(std::chrono::steady_clock::now() - before, test::kBusyMachineSlack)
      << "a folder known not to answer is not waited for";
  EXPECT_FALSE(again.answered);
  EXPECT_EQ(gLooksMade.load(), 1) << "no look beside the one that hangs";
  {
    std::lock_guard<std::mutex> lock(gHangMutex);
    gHang = false;
  }
  gHangCv.notify_all();
  for (int i = 0; i < 2000 && gLooksEnded.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gLooksEnded.load(), 1);
  const FolderLook look = LookAtFoldersBounded({"share"}, std::chrono::milliseconds(5000), HangingLook).front();
  EXPECT_TRUE(look.answered);
  EXPECT_TRUE(look.opens);
  EXPECT_EQ(look.modeLine, "1");
}

// A Mode.txt that is not a regular file (a FIFO, which would block whoever
// opens it for reading) is not read: the look answers at once with an error.
TEST_F(FolderProbeTest, AModeFileThatIsNotARegularFileIsNotRead) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("Mode.txt").c_str(), 0600), 0);
  const FolderLook look = LookAtFoldersBounded({dir.path()}, std::chrono::milliseconds(5000)).front();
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
    // Every call on a folder named "share" (or another folder hung by
    // the test) hangs until released.
    FolderCallHook() = [state = hang_](const std::string& folder) {
      {
        std::lock_guard<std::mutex> lock(state->m);
        if (folder != "share" && state->folders.count(folder) == 0) return;
      }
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
    std::set<std::string> folders;
  };
  std::shared_ptr<Hang> hang_ = std::make_shared<Hang>();
};

// A piece of folder work that does not return within its bound leaves its
// folder not answering, which is told once. While it hangs the callers go on
// at once (another folder's work runs as ever), and what is asked of the
// folder follows one rule: a piece that may be dropped is not given to it
// and never runs; every other piece waits in the folder's order, runs once
// the folder answers, and its result reaches the window's thread then; one
// asked again under its name while it waits takes its place. The folder
// answers again (told once), and work runs there at once again.
TEST_F(FolderWorkTest, WorkAskedOfAFolderThatHangsIsDroppedOrWaitsAndRunsOnce) {
  std::vector<int> late;
  const auto keep = [&](int r) { late.push_back(r); };
  EXPECT_FALSE(FolderWork<int>("share", {"the first"}, [] { return 1; }, keep));
  EXPECT_FALSE(TakesWork("share"));
  // The bound a minute from here: a wait for the folder would cost it.
  FolderLookLimit() = std::chrono::minutes(1);
  std::atomic<int> droppedRan{0}, waitingRan{0};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(FolderWork<int>("share", {"a mirror", true}, [&] { return ++droppedRan; }, keep));
  EXPECT_FALSE(FolderWork<int>("share", {"the reload"}, [&] { return 10 + ++waitingRan; }, keep));
  EXPECT_FALSE(FolderWork<int>("share", {"the page"}, [] { return 3; }, keep));
  EXPECT_FALSE(FolderWork<int>("share", {"the reload"}, [&] { return 20 + ++waitingRan; }, keep));
  EXPECT_LT(std::chrono::steady_clock::now() - before, test::kBusyMachineSlack) << "no wait while it hangs";
  EXPECT_EQ(FolderWork<int>("other", {"elsewhere"}, [] { return 5; }), std::optional<int>(5));
  EXPECT_EQ(Count(Log(), "The folder share does not answer"), 1u) << Log();

  Release();
  ASSERT_TRUE(ServeUntil([&] { return late.size() >= 3; }));
  ASSERT_TRUE(ServeUntil([&] { return TakesWork("share"); }));
  EXPECT_EQ(late, (std::vector<int>{1, 21, 3})) << "in the folder's order, the reload once, as last asked";
  EXPECT_EQ(droppedRan.load(), 0) << "what may be dropped is never run";
  EXPECT_EQ(waitingRan.load(), 1);
  EXPECT_EQ(FolderWork<int>("share", {"the last"}, [] { return 4; }), std::optional<int>(4));
  ASSERT_TRUE(ServeUntil([&] { return Count(Log(), "The folder share answers again") == 1; })) << Log();
  EXPECT_EQ(Count(Log(), "The folder share does not answer"), 1u) << Log();
}

// What the window's thread asks of a folder while it waits for a call of
// that folder that hangs (the message loop runs inside the wait: a timer's
// pass, a click) queues behind that call and is waited for no longer than
// it is: the first wait ends at its own bound, not at the bound of what ran
// inside it. For looks and touches as for pieces of work.
TEST_F(FolderWorkTest, WhatIsAskedOfAFolderInsideTheWaitForItsHungCallEndsWithThatWait) {
  // The inner ask begins three quarters into the first wait: a first wait
  // that ended with the inner one's would take 7 s, one that ends at its own
  // bound 4 s; the limit lies halfway, 1.5 s from each.
  const std::chrono::milliseconds bound(4000);
  const std::chrono::milliseconds inside = bound * 3 / 4;
  FolderLookLimit() = bound;
  struct Case {
    const char* folder;
    std::function<bool(const std::string& folder)> ask;  // whether the folder answered
  } cases[] = {
      {"looks", [&](const std::string& f) { return LookAtFoldersBounded({f}, bound).front().answered; }},
      {"work", [](const std::string& f) { return FolderWork<int>(f, {"a piece"}, [] { return 1; }).has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    {
      std::lock_guard<std::mutex> lock(hang_->m);
      hang_->folders.insert(c.folder);
    }
    std::optional<bool> inner;
    sim.post([&] {
      // Well inside the first wait.
      std::this_thread::sleep_for(inside);
      inner = c.ask(c.folder);
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.ask(c.folder));
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(inner.has_value()) << "nothing ran inside the wait";
    EXPECT_FALSE(*inner);
    EXPECT_LT(took, bound + inside / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(Count(Log(), std::string("The folder ") + c.folder + " does not answer"), 1u) << Log();
  }
}

// At a stop, what a folder that does not answer still holds is named in the
// error log: the piece it holds and the pieces that wait behind it, not one
// that may be dropped, nor work of a folder that answered.
TEST_F(FolderWorkTest, AStopNamesWhatStillWaitsForAFolder) {
  EXPECT_EQ(FolderWork<int>("other", {"done elsewhere"}, [] { return 0; }), std::optional<int>(0));
  EXPECT_FALSE(FolderWork<int>("share", {"the probe"}, [] { return 1; }));
  EXPECT_FALSE(FolderWork<int>("share", {"the administrator's page to device 0005"}, [] { return 2; }));
  EXPECT_FALSE(FolderWork<int>("share", {"a mirror", true}, [] { return 3; }));
  TellFolderWorkWaiting("ID66");
  const std::string log = Log();
  for (const char* what : {"the probe", "the administrator's page to device 0005"})
    EXPECT_EQ(Count(log, std::string("Not done, as the folder share did not answer before the stop: ") + what + "."),
              1u)
        << log;
  EXPECT_EQ(Count(log, "a mirror"), 0u) << log;
  EXPECT_EQ(Count(log, "done elsewhere"), 0u) << log;
}

// Two paths into one folder (a symbolic link to it) are one folder to the
// work and the looks: once a piece asked through one path hangs, the folder
// does not answer through the other either, at once; its silence costs one
// bound and is told once, and the pieces asked through both run in one
// order once it answers.
TEST_F(FolderWorkTest, TwoPathsIntoOneFolderCostOneBound) {
  test::TempDir root;
  files::MakeDirs(root.file("Share"));
  ASSERT_EQ(::symlink(root.file("Share").c_str(), root.file("Link").c_str()), 0);
  LearnFolderPlaces({root.file("Share"), root.file("Link")});
  {
    std::lock_guard<std::mutex> lock(hang_->m);
    hang_->folders = {root.file("Share"), root.file("Link")};
  }
  // Four seconds: a second bound paid through the other path would take
  // 8 s, the one bound 4 s; the limit lies halfway, 2 s from each.
  FolderLookLimit() = std::chrono::milliseconds(4000);
  std::vector<int> late;
  const auto keep = [&](int r) { late.push_back(r); };
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(FolderWork<int>(root.file("Share"), {"through the share"}, [] { return 1; }, keep));
  EXPECT_FALSE(FolderWork<int>(root.file("Link") + "/MsgQueue", {"through the link"}, [] { return 2; }, keep));
  EXPECT_FALSE(LookAtFoldersBounded({root.file("Link")}, FolderLookLimit()).front().answered);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, FolderLookLimit() * 3 / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_FALSE(TakesWork(root.file("Link")));
  EXPECT_EQ(Count(Log(), "does not answer"), 1u) << Log();

  Release();
  ASSERT_TRUE(ServeUntil([&] { return late.size() >= 2 && TakesWork(root.file("Share")); }));
  EXPECT_EQ(late, (std::vector<int>{1, 2}));
  ASSERT_TRUE(ServeUntil([&] { return Count(Log(), "answers again") == 1; })) << Log();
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

// The gate of the file layer on a real share that hangs (FUSE), asked from
// the window's thread: a symbolic link to a folder on it, that folder by its
// own path and with a trailing slash cost one bound in all, told once under
// the share's name; a local folder asked meanwhile, and looked at beside the
// share, answers; no call of the window's thread went into the share.
class FolderGateTest : public FolderWorkTest {};

TEST_F(FolderGateTest, ALinkToAHungFolderAndTheFolderItselfCostOneBoundAndALocalFolderAnswers) {
  test::HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  test::TempDir local;
  ::mkdir((share.source() + "/data").c_str(), 0755);
  const std::string real = share.path() + "/data";
  const std::string link = local.file("Link");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // Four seconds: the half bound of slack below (2 s) covers a loaded
  // machine's scheduling (seen past 700 ms under the sanitizers beside other
  // builds), while a second bound paid for the link or the folder is still
  // 2 s past it.
  const std::chrono::milliseconds bound(4000);
  FolderLookLimit() = bound;
  gIsMasterServer = false;

  share.Hang();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(files::IsDirectory(link));
  EXPECT_FALSE(files::IsDirectory(real));
  EXPECT_FALSE(files::Exists(real + "/"));
  try {
    recfile::ReadAll(link + "/Devices.DBS", false);
    ADD_FAILURE() << "a folder that does not answer was not refused";
  } catch (const vb::VbException& e) {
    EXPECT_TRUE(FolderNotAnswering(e.error)) << e.error.text();
    EXPECT_EQ(e.error.description.find("The folder " + share.path() + " does not answer"), 0u) << e.error.text();
  }
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, bound * 3 / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_TRUE(files::IsDirectory(local.path())) << "a local folder answers";
  const std::vector<FolderLook> looks = LookAtFoldersBounded({real, local.path()}, bound);
  EXPECT_FALSE(looks[0].answered);
  EXPECT_TRUE(looks[1].answered && looks[1].opens) << "a folder looked at beside the share answers";
  const std::string log = test::ReadText(programDir.file(gAppName + ".log"));
  EXPECT_EQ(Count(log, "does not answer"), 1u) << log;
  EXPECT_EQ(Count(log, "The folder " + share.path() + " does not answer"), 1u) << log;

  share.Answer();
  EXPECT_FALSE(share.HeldCalls().empty()) << "the share was not asked";
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
}

// Each refused touch is told as it is, on a real share that hangs: a write
// whose call began on the folder's thread and passed its bound is told as one
// that may still be made, and is made once the share answers; a write asked
// while the folder is known not to answer never begins, is told so, and is
// never made.
TEST_F(FolderGateTest, ATouchThatBeganIsToldAsPossiblyMadeAndOneThatNeverBeganAsNotMade) {
  test::HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  ::mkdir((share.source() + "/data").c_str(), 0755);
  test::WriteText(share.source() + "/data/Began.txt", "old");
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;
  gIsMasterServer = false;
  const auto refusal = [](const std::string& path, const std::string& text) {
    try {
      files::WriteFileAtomic(path, text.data(), text.size());
    } catch (const vb::VbException& e) {
      EXPECT_TRUE(FolderNotAnswering(e.error)) << e.error.text();
      return e.error.description;
    }
    return std::string("made");
  };

  share.Hang();
  const test::Rescue rescue(share);
  EXPECT_EQ(refusal(share.path() + "/data/Began.txt", "new"),
            "The folder " + share.path() +
                " does not answer (its share may hang): it did not answer within 1 s: what was asked may still be "
                "made when it answers.");
  EXPECT_EQ(refusal(share.path() + "/data/Refused.txt", "new"), FolderNotAnsweringText(share.path()));
  share.Answer();
  ASSERT_TRUE(ServeUntil([&] { return Count(Log(), "answers again") == 1; })) << Log();
  EXPECT_EQ(test::ReadText(share.source() + "/data/Began.txt"), "new") << "the write that began was made";
  EXPECT_NE(::access((share.source() + "/data/Refused.txt").c_str(), F_OK), 0) << "a write that never began was made";
}

// A hold on a piece of work or a touch that the test opens: it stands for a
// long call into a folder that answers (a hand-over of many pages, a large
// copy). It opens at the latest when the test ends, so that no thread of a
// folder stays held after it.
struct Hold {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  void Enter() {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  bool Entered() {
    std::lock_guard<std::mutex> lock(m);
    return entered;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
};
struct OpenAtEnd {
  std::shared_ptr<Hold> hold = std::make_shared<Hold>();
  ~OpenAtEnd() { hold->Open(); }
};

// A folder whose worker runs long work while the folder answers (a piece
// given while it did not answer, run once it answers, that takes longer than
// the bound): a touch of the gate on that folder is not queued behind it. It
// answers within its bound, and the folder is not told as not answering
// again; the work runs on in its order.
TEST_F(FolderGateTest, ATouchOfAFolderThatAnswersIsNotHeldBehindItsLongWork) {
  test::TempDir root;
  const std::string folder = root.file("Share");
  files::MakeDirs(folder);
  test::WriteText(folder + "/Mode.txt", "1\r\n");
  LearnFolderPlaces({folder});
  gIsMasterServer = false;
  {
    std::lock_guard<std::mutex> lock(hang_->m);
    hang_->folders = {folder};
  }
  std::vector<int> late;
  const auto keep = [&](int r) { late.push_back(r); };
  EXPECT_FALSE(FolderWork<int>(folder, {"the first page"}, [] { return 1; }, keep));
  const OpenAtEnd handOver;
  EXPECT_FALSE(FolderWork<int>(
      folder, {"the hand-over"},
      [hold = handOver.hold] {
        hold->Enter();
        return 2;
      },
      keep));
  Release();
  ASSERT_TRUE(ServeUntil([&] { return handOver.hold->Entered() && Count(Log(), "answers again") == 1; })) << Log();

  // The bound a minute from here: a touch queued behind the work would wait
  // for it that long.
  FolderLookLimit() = std::chrono::minutes(1);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(files::IsDirectory(folder));
  const auto size = [path = folder + "/Mode.txt"] {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
  };
  EXPECT_EQ(FolderGated(folder + "/Mode.txt", size), 3LL);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(Count(Log(), "does not answer"), 1u) << Log();

  handOver.hold->Open();
  ASSERT_TRUE(ServeUntil([&] { return late.size() >= 2; }));
  EXPECT_EQ(late, (std::vector<int>{1, 2})) << "the work keeps its order";
  EXPECT_EQ(FolderWork<int>(folder, {"the next page"}, [] { return 3; }), std::optional<int>(3));
  EXPECT_EQ(Count(Log(), "does not answer"), 1u) << Log();
}

// Each look has its own bound, from the beginning of its call: a look at a
// folder that answers, begun late (the folder's thread still busy with a
// touch of the gate that the looks came in the middle of), comes back
// answered beside a folder that hangs, though it returns after the bound
// of the whole call ran out.
TEST_F(FolderGateTest, ALookBegunLateHasItsOwnBoundBesideAFolderThatHangs) {
  const std::chrono::milliseconds limit(1000);
  FolderLookLimit() = limit;
  test::TempDir root;
  const std::string folder = root.file("Data");
  files::MakeDirs(folder);
  LearnFolderPlaces({folder});
  gIsMasterServer = false;
  struct Asked {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::chrono::steady_clock::time_point> at;
  };
  const auto asked = std::make_shared<Asked>();
  std::vector<FolderLook> looks;
  runtime().post([&] {
    const auto at = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(gLookEndsMutex);
      gLookEndsAt = at + limit * 5 / 4;
    }
    {
      std::lock_guard<std::mutex> lock(asked->m);
      asked->at = at;
    }
    asked->cv.notify_all();
    looks = LookAtFoldersBounded({"share", folder}, limit, LookEndingLate);
  });
  // The touch holds the folder's thread until half a bound after the looks
  // were asked (within its own bound): the look there begins then.
  FolderGated(folder, [asked, limit] {
    std::unique_lock<std::mutex> lock(asked->m);
    if (asked->cv.wait_for(lock, std::chrono::seconds(10), [&] { return asked->at.has_value(); }))
      std::this_thread::sleep_until(*asked->at + limit / 2);
  });
  ASSERT_EQ(looks.size(), 2u) << "the looks were not asked while the touch was waited for";
  EXPECT_FALSE(looks[0].answered);
  EXPECT_TRUE(looks[1].answered) << "a look begun late was cut short by the bound of another";
  EXPECT_TRUE(looks[1].opens);
  EXPECT_EQ(Count(Log(), "does not answer"), 1u) << Log();
  EXPECT_EQ(Count(Log(), "The folder share does not answer"), 1u) << Log();
}

// A touch of the gate asked while another touch of the same folder hangs
// (the wait for the first let an event run that asked it) waits within its
// bound and is refused; it is never made afterwards, when the folder answers
// again: what its caller was told was not written is not written.
TEST_F(FolderGateTest, ATouchRefusedBeforeItBeganIsNeverMade) {
  test::TempDir root;
  const std::string folder = root.file("Share");
  files::MakeDirs(folder);
  LearnFolderPlaces({folder});
  gIsMasterServer = false;
  const std::string hung = folder + "/Hung.txt", written = folder + "/Written.txt";
  {
    std::lock_guard<std::mutex> lock(hang_->m);
    hang_->folders = {hung};
  }
  std::optional<bool> secondRefused;
  runtime().post([&] {
    try {
      FolderGated(written, [written] { test::WriteText(written, "x"); });
      secondRefused = false;
    } catch (const vb::VbException& e) {
      secondRefused = FolderNotAnswering(e.error);
    }
  });
  EXPECT_THROW(FolderGated(hung, [] {}), vb::VbException);
  EXPECT_EQ(secondRefused, std::optional<bool>(true));
  EXPECT_EQ(Count(Log(), "does not answer"), 1u) << Log();

  Release();
  ASSERT_TRUE(ServeUntil([&] { return Count(Log(), "answers again") == 1; })) << Log();
  EXPECT_NE(::access(written.c_str(), F_OK), 0) << "a refused touch was made once the folder answered";
  EXPECT_TRUE(files::IsDirectory(folder));
}

// The gate keeps what it decided of a folder of the program folder, and of
// the names in it, only while this process's mounts stay as they were: once
// a share is mounted over that folder, a touch of it, or of a file in it,
// goes through the gate, and while the share hangs is refused within the
// bound, no call of the window's thread going into the share.
TEST_F(FolderGateTest, AFolderDecidedAsTheServersOwnIsDecidedAgainOnceAShareIsMountedOverIt) {
  const std::string inside = programDir.file("Share");
  files::MakeDirs(inside);
  test::WriteText(inside + "/Devices.DBS", "local");
  gIsMasterServer = false;
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_FALSE(FolderGateHolds(inside + "/Devices.DBS"));
    EXPECT_FALSE(FolderGateHolds(inside));
  }
  test::HangingShare share(inside);
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  const test::Rescue rescue(share);
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;
  test::WriteText(share.source() + "/Devices.DBS", "shared");
  EXPECT_TRUE(FolderGateHolds(inside + "/Devices.DBS"));
  EXPECT_TRUE(FolderGateHolds(inside));

  share.Hang();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(files::Exists(inside + "/Devices.DBS"));
  EXPECT_FALSE(files::IsDirectory(inside));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, bound + test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  share.Answer();
  EXPECT_FALSE(share.HeldCalls().empty()) << "the share was not asked";
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
}

}  // namespace
}  // namespace orv

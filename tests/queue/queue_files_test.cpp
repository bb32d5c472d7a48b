#include "queue/queue_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "app/hanging_share.h"
#include "core/folder_probe.h"
#include "core/startup.h"
#include "monitor/failure_rows.h"
#include "queue/inbox.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue_fixture.h"

namespace orv::test {
namespace {

using QueueFiles = QueueTest;

TEST_F(QueueFiles, FirstLineReadStopsNearTheBoundWhateverTheFileSize) {
  struct Case {
    size_t length;
    bool ended;  // a CR follows the line
    bool cut;
  } cases[] = {{queuefiles::kMaxFirstLine, true, false},
               {queuefiles::kMaxFirstLine + 1, true, true},
               {queuefiles::kMaxFirstLine, false, false},
               {3 * queuefiles::kMaxFirstLine, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    WriteText(Inbox() + "/f.NP5", std::string(c.length, 'a') + (c.ended ? "\r\nmore" : ""));
    bool cut = !c.cut;
    std::string line = queuefiles::ReadFirstLine(Inbox() + "/f.NP5", &cut);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(line.size(), std::min(c.length, queuefiles::kMaxFirstLine));
  }
}

// Every name the writers draw is taken, as a queue name or as the name of a
// page in an output's hands: no writer gives a new file that name (a page in
// hand handed out again would meet it), and each gives up.
TEST_F(QueueFiles, WritersGiveUpWhenEveryNameIsTaken) {
  for (const std::string taken : {"000100001_PN000.NP5", ".InHand.000100001_PN000.NP5"}) {
    SCOPED_TRACE(taken);
    std::filesystem::remove_all(Inbox());
    files::MakeDirs(Inbox());
    WriteText(Inbox() + "/" + taken, "taken\r\n");
    auto always = [](const std::string&) { return std::string("000100001_PN000.NP5"); };
    try {
      const std::string path = queuefiles::PickFreeName(Inbox(), always);
      ADD_FAILURE() << "a name was found: " << path;
    } catch (const vb::VbException& e) {
      EXPECT_EQ(e.error.number, 58);
    }
    std::string written;
    EXPECT_THROW((void)queuefiles::ClaimAndWrite(Inbox(), always, std::string("x\r\n"), &written), vb::VbException);
    {
      queuefiles::QueueFileGroup group;
      const size_t i = group.Add(Inbox(), always, "x\r\n");
      group.Sync();
      EXPECT_EQ(group.Claim(i, &written).naming(), files::Naming::kNotMade);
      group.Finish();
    }
    EXPECT_EQ(ReadText(Inbox() + "/" + taken), "taken\r\n");
    EXPECT_EQ(List(Inbox()), (std::vector<std::string>{taken})) << "no temporary file is left";
  }
}

// What interrupted writers left is removed at start-up once it is a minute
// old: their temporary names anywhere below the queue, system, global,
// voice and archive folders and in the data and program folders; nothing
// else.
TEST_F(QueueFiles, StartUpRemovesOldTemporaries) {
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::string path;
    std::chrono::seconds age;
    bool removed;
  } cases[] = {
      {data + "/.~tmp-12-1-00ff", std::chrono::seconds(120), true},
      {data + "/.~tmp-12-2-00ff", std::chrono::seconds(30), false},  // a write may still be under way
      {Inbox() + "/.~tmp-speech-000112345_PN000", std::chrono::seconds(61), true},
      {Folder("SerialOut/COM001/.~tmp-1-1-ab"), std::chrono::seconds(3600), true},
      {data + "/System/.~tmp-9-9-cd", std::chrono::seconds(3600), true},
      {data + "/Global/NetworkAlert/.~tmp-9-9-ef", std::chrono::seconds(3600), true},
      {data + "/System/.~upgrade-new-CfgCOM.DBS.tmp", std::chrono::seconds(3600), false},  // the upgrade's own
      {Inbox() + "/.000154321_PC001.NP5", std::chrono::seconds(3600), false},  // another program's
      {Inbox() + "/000154321_PC001.NP5", std::chrono::seconds(3600), false},
      {data + "/MsgArchive/PageSent/.~tmp-1-1-aa", std::chrono::seconds(3600), true},  // an archive line cut off
      {data + "/MsgArchive/.~tmp-1-5-aa", std::chrono::seconds(3600), true},           // a journal cut off
      {data + "/MsgArchive/PageSent/00120.ARC", std::chrono::seconds(3600), false},    // a day file
      {data + "/MsgVoice/.~tmp-1-2-aa", std::chrono::seconds(3600), true},     // a recording cut off
      {programDir.file(".~tmp-1-3-aa"), std::chrono::seconds(3600), true},     // the operator's recording
      {programDir.file(".~tmp-1-4-aa"), std::chrono::seconds(10), false},      // one under way
  };
  for (const auto& c : cases) {
    files::MakeDirs(c.path.substr(0, c.path.find_last_of('/')));
    WriteText(c.path, "x");
    const auto t = std::chrono::system_clock::to_time_t(now - c.age);
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, c.path.c_str(), times, 0), 0) << c.path;
  }
  sim.setNow(now);
  RemoveLeftoversAsAtStart();
  for (const auto& c : cases) EXPECT_EQ(files::Exists(c.path), !c.removed) << c.path;
  EXPECT_NE(ErrorLog().find("Removed 8 temporary file(s) left by an interrupted write in " + data + "."),
            std::string::npos)
      << ErrorLog();
  EXPECT_NE(ErrorLog().find("Removed 1 temporary file(s) left by an interrupted write in " + programDir.path() + "."),
            std::string::npos)
      << ErrorLog();
}

// A server stopped between a placing's claim and its rename and started again
// at once finds the claim and the hidden copy young at its start: its pass of
// every second looks again as soon as they are old enough, and they go then,
// not before; a page and another program's empty file beside them stay.
TEST_F(QueueFiles, WhatAStopLeftGoesOnceItIsOldWhenTheServerStartedAgainAtOnce) {
  const auto t0 = std::chrono::system_clock::now();
  const std::string claim = Inbox() + "/000154321_PC001.NP5";
  const std::string hidden = Inbox() + "/.~tmp-7-1-ab";
  const std::string page = Inbox() + "/000154322_PC001.NP5";
  const std::string empty = Inbox() + "/000154323_PC001.NP5";
  const int fd = ::open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
  ASSERT_GE(fd, 0);
  ::close(fd);
  WriteText(hidden, "page\r\n");
  WriteText(page, "page\r\n");
  WriteText(empty, "");
  const auto t = std::chrono::system_clock::to_time_t(t0);
  const timespec times[2] = {{t, 0}, {t, 0}};
  for (const std::string& path : {claim, hidden, page, empty})
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  sim.setNow(std::chrono::system_clock::from_time_t(t));
  const auto began = sim.now();
  RemoveLeftoversAsAtStart();
  EXPECT_EQ(List(Inbox()), (std::vector<std::string>{".~tmp-7-1-ab", "000154321_PC001.NP5", "000154322_PC001.NP5",
                                                     "000154323_PC001.NP5"}));
  // The server's pass of every second, for three minutes at most.
  while (files::Exists(claim) && sim.now() - began < std::chrono::minutes(3)) {
    sim.advance(std::chrono::seconds(1));
    LookForLeftovers();
    RunLeftoverLooks();
  }
  const auto gone = sim.now() - began;
  EXPECT_GT(gone, kLeftoverTemporaryAge);
  EXPECT_LE(gone, kLeftoverTemporaryAge + std::chrono::seconds(3));
  EXPECT_EQ(List(Inbox()), (std::vector<std::string>{"000154322_PC001.NP5", "000154323_PC001.NP5"}));
  EXPECT_NE(ErrorLog().find("Removed 2 temporary file(s) left by an interrupted write in " + data + "."),
            std::string::npos)
      << ErrorLog();
}

// Thousands of leftovers do not hold up the start: the start-up only begins
// the look, which goes on beside the message loop, on the folder's own
// thread, and is logged once at its end; the queue files beside them stay.
TEST_F(QueueFiles, ManyLeftoversAreRemovedBesideTheMessageLoop) {
  const int count = 3000;
  const auto old = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(1));
  for (int i = 0; i < count; ++i) {
    const std::string path = Inbox() + "/.~tmp-1-" + std::to_string(i) + "-ab";
    WriteText(path, "x");
    timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  WriteText(Inbox() + "/000154321_PC001.NP5", "page\r\n");
  sim.setNow(std::chrono::system_clock::now());
  // Where each step of the removal runs.
  std::mutex stepsMutex;
  std::set<std::thread::id> stepThreads;
  SetLeftoverStepHook([&] {
    std::lock_guard<std::mutex> lock(stepsMutex);
    stepThreads.insert(std::this_thread::get_id());
  });
  LookForLeftovers(true);
  const std::string told = "Removed " + std::to_string(count) + " temporary file(s)";
  // The removal's own pace is the file system's: the loop waits for it, on
  // the simulated clock, for at most a minute of real time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (ErrorLog().find(told) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    sim.advance(std::chrono::milliseconds(10));
    ::usleep(1000);
  }
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"000154321_PC001.NP5"});
  sim.advance(std::chrono::seconds(2));
  const std::string log = ErrorLog();
  EXPECT_NE(log.find(told), std::string::npos) << log;
  EXPECT_EQ(log.find(told), log.rfind(told));
  std::lock_guard<std::mutex> lock(stepsMutex);
  EXPECT_FALSE(stepThreads.empty()) << "no step of the removal was seen";
  EXPECT_EQ(stepThreads.count(std::this_thread::get_id()), 0u) << "the removal ran on the main thread";
}

// A look begun while one is under way at the same folder begins no second
// walk beside it: the one under way goes on and removes every leftover.
TEST_F(QueueFiles, ALookUnderWayIsNotBegunAgain) {
  const auto old = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(1));
  for (int i = 0; i < 2000; ++i) {
    const std::string path = Inbox() + "/.~tmp-2-" + std::to_string(i) + "-ab";
    WriteText(path, "x");
    timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  sim.setNow(std::chrono::system_clock::now());
  LookForLeftovers(true);
  RemoveLeftoversAsAtStart();
  EXPECT_TRUE(List(Inbox()).empty());
}
// A look cut short by a folder that stops answering, whose folder a Save
// then changes, is looked at no more: the folder it held open is closed by
// that folder's thread once the folder answers, not kept open for good.
TEST_F(QueueFiles, ALookAtAFolderNoLongerLookedAtClosesItOnceItAnswers) {
  // More entries than one step looks at: the first step leaves the queue
  // folder open.
  for (int i = 0; i < 1000; ++i) WriteText(Inbox() + "/x" + std::to_string(i), "x");
  FolderLookLimit() = std::chrono::milliseconds(300);
  LookForLeftovers(true);
  // A piece of the data folder's that does not return within its bound,
  // given behind the first step, leaves the folder not answering once that
  // step has returned; no event runs meanwhile, so no second step is given.
  const auto release = std::make_shared<std::atomic<bool>>(false);
  {
    const QuietFolderWaits quiet;
    EXPECT_EQ(RunFolderWork(data, {"a piece that hangs"},
                            [release] {
                              while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            }),
              Touch::kLate);
  }
  EXPECT_EQ(DescriptorsOn(data), 1u);
  // The step's return finds the folder not answering: the look waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (LeftoverRemovalUnderWay() && std::chrono::steady_clock::now() < deadline) {
    sim.advance(std::chrono::milliseconds(10));
    ::usleep(1000);
  }
  ASSERT_FALSE(LeftoverRemovalUnderWay());
  // A Save moves the data folder elsewhere; the old folder then answers.
  const std::string moved = dataDir.path() + "/moved";
  files::MakeDirs(moved + "/MsgQueue");
  gDatabasePath = moved;
  LookForLeftovers();
  *release = true;
  while (DescriptorsOn(data) != 0 && std::chrono::steady_clock::now() < deadline) {
    LookForLeftovers();
    sim.advance(std::chrono::milliseconds(10));
    ::usleep(1000);
  }
  EXPECT_EQ(DescriptorsOn(data), 0u) << "the look at the former data folder keeps it open";
}

// A share answers an error for a rename it made, or did not make, and then
// an error for every look at both names, so that they tell nothing; or the
// rename hangs past the bound and is made once the share answers. Each
// pass that renames a page (the move of an inbox into another, an output
// taking a page into its hands, a take-over claiming the mark of a page
// that has ended) does nothing on it: nothing failed, counted, copied or
// renamed again, and it says once that it is not known, never the text of
// the error's code. Once the names answer, the next passes find the page
// where it is and handle it once: nothing doubled, nothing lost.
TEST_F(QueueFiles, ARenameNotKnownIsNeitherDoneNorRefusedAndLaterPassesHandleThePageOnce) {
  const std::string page = "001233333_PN000.NP5";
  const std::string mark = "1\nPageSent\t0013\t12/14/26 09:00:00, 52, 0, Leased pager, 0013, Sent once\nSent once\r\n";
  enum class Caller { kInboxMove, kTakenInHand, kEndedMark };
  enum class Rename { kMadeAnsweredAnError, kNotMadeAnsweredAnError, kMadeLate };
  const auto limit = FolderLookLimit();
  // A bound no call of a share that answers comes near, even on a loaded
  // machine.
  FolderLookLimit() = std::chrono::seconds(1);
  // The end of a share's silence, as the gate tells it.
  bool answersAgain = false;
  const auto hook = FolderAnswerHook();
  FolderAnswerHook() = [&](const std::string&, bool error) { answersAgain = !error; };
  const std::shared_ptr<void> restore(nullptr, [&](void*) {
    FolderLookLimit() = limit;
    FolderAnswerHook() = hook;
  });
  for (const Caller caller : {Caller::kInboxMove, Caller::kTakenInHand, Caller::kEndedMark})
    for (const Rename rename : {Rename::kMadeAnsweredAnError, Rename::kNotMadeAnsweredAnError, Rename::kMadeLate}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(caller)) + " " + std::to_string(static_cast<int>(rename)));
      // A mark is claimed into this server's own data folder, which is
      // touched directly, never through the gate: no bound to pass there.
      if (caller == Caller::kEndedMark && rename == Rename::kMadeLate) continue;
      const bool made = rename != Rename::kNotMadeAnsweredAnError;
      HangingShare share;
      if (!share.ok()) GTEST_SKIP() << share.why();
      // What the share does at the rename into a name that holds part.
      const auto fault = [&](const std::string& part) {
        if (rename == Rename::kMadeLate)
          share.HangAt("rename", 1);
        else
          share.AnswerErrorAtRename(made, part);
      };
      for (const char* f : {"/former/MsgQueue/Leased", "/data/MsgQueue/Leased"}) files::MakeDirs(share.source() + f);
      const std::string former = share.path() + "/former/MsgQueue", queue = share.path() + "/data/MsgQueue";
      const std::string logBefore = ErrorLog();
      // What each pass does.
      // The first pass meets the rename answered an error; the second finds the
      // page where it is; the third finds nothing more to do.
      std::function<void(int n)> pass;
      std::map<std::string, std::string> after;  // every file below the share in the end
      switch (caller) {
        case Caller::kInboxMove:
          WriteText(share.source() + "/former/MsgQueue/" + page, "inbox\r\n");
          fault("/data/MsgQueue/0012");
          pass = [&](int n) {
            const queuefiles::InboxMove moved = queuefiles::MoveInbox(former, queue, "ID66");
            EXPECT_EQ(moved.failed, 0);
            EXPECT_EQ(moved.moved, n == 1 && !made ? 1 : 0);
          };
          after = {{"data/MsgQueue/" + page, "inbox\r\n"}};
          break;
        case Caller::kTakenInHand:
          WriteText(share.source() + "/data/MsgQueue/Leased/" + page, "in hand\r\n");
          fault("/.InHand.0012");
          pass = [&](int n) {
            // The hand-outs are tried again before a reader takes a page.
            if (n > 0) RetryHandOuts();
            const std::optional<std::string> held = TakePageInHand(queue + "/Leased/" + page, "ID95");
            if (n != 1) {
              EXPECT_EQ(held, std::nullopt);
              EXPECT_FALSE(IsPageInHand(queue + "/Leased/" + page));
              return;
            }
            ASSERT_EQ(held, queue + "/Leased/.InHand." + page);
            EXPECT_EQ(FilesWithBytesBelow(share.source()),
                      (std::map<std::string, std::string>{{"data/MsgQueue/Leased/.InHand." + page, "in hand\r\n"}}));
            EndPageInHand(queue + "/Leased/" + page);
          };
          break;
        case Caller::kEndedMark:
          gDatabasePath = share.path() + "/data";
          WriteText(share.source() + "/former/MsgQueue/Leased/.Ended.001300001_PN000.NP5", mark);
          fault("/data/MsgQueue/Leased/.Ended.");
          pass = [&](int n) {
            if (n > 0) RetryUnarchivedEnds();
            EXPECT_EQ(ClaimEndedPages(former, queue, "ID66"), n == 1 && !made ? 1 : 0);
            if (n == 0) {
              EXPECT_FALSE(files::Exists(share.source() + "/data/MsgArchive"));
            }
            RetryUnarchivedEnds();
          };
          break;
      }
      answersAgain = false;
      pass(0);
      std::string log = ErrorLog().substr(logBefore.size());
      EXPECT_EQ(Occurrences(log, "is not known yet"), 1u) << log;
      EXPECT_EQ(log.find("Operation now in progress"), std::string::npos) << log;
      if (rename == Rename::kMadeLate) {
        ASSERT_TRUE(share.Hung()) << "the rename never came";
        EXPECT_NE(log.find("did not answer within 1 s"), std::string::npos) << log;
        share.Answer();
        // The next passes come once the share's hung call has returned.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!answersAgain && std::chrono::steady_clock::now() < until) sim.waitEvents(10);
        ASSERT_TRUE(answersAgain) << "the share's hung call never returned";
      } else {
        ASSERT_TRUE(share.ErrorAnswered()) << "the rename never came";
        share.LooksAnswer();
      }
      pass(1);
      pass(2);
      std::map<std::string, std::string> left = FilesWithBytesBelow(share.source());
      if (caller == Caller::kEndedMark) {
        // Its line written once, into this server's archive; no mark left.
        std::map<std::string, std::string> lines;
        for (auto it = left.begin(); it != left.end();) {
          if (it->first.rfind("data/MsgArchive/", 0) != 0) {
            ++it;
            continue;
          }
          lines[it->first.substr(0, it->first.find('/', std::string("data/MsgArchive/").size()))] += it->second;
          it = left.erase(it);
        }
        EXPECT_EQ(lines, (std::map<std::string, std::string>{
                             {"data/MsgArchive/PageSent", "12/14/26 09:00:00, 52, 0, Leased pager, 0013, Sent once\r\n"}}));
      }
      EXPECT_EQ(left, after);
      log = ErrorLog().substr(logBefore.size());
      EXPECT_EQ(Occurrences(log, "is not known yet"), 1u) << log;
    }
}
}  // namespace
}  // namespace orv::test

// A share that hangs, for the tests that start the server program: a folder
// of the local disk mounted through the FUSE peer (tests/peers/
// hanging_share.cpp), whose every call waits while the share hangs, as every
// call into a hung NFS or SMB mount waits for its server; it may also be one
// without hard links, or without renames that keep a file of the name, as
// some SMB/CIFS, FUSE and NAS shares are. The machine needs
// /dev/fuse and Debian's fuse3 (the peer is built with libfuse3-dev); where
// it cannot mount, ok() is false and why() says why, and the test skips.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/runtime.h"
#include "support/busy_machine.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv::test {

// What a share refuses: hard links (links), renames with RENAME_NOREPLACE
// (noReplace); and how long it takes to answer each call (slow: none when
// zero).
struct ShareRefuses {
  bool links = false;
  bool noReplace = false;
  std::chrono::milliseconds slow{0};
};

class HangingShare {
 public:
  // Mounted at mountAt when given (a folder made there, which must not be
  // there yet: inside the program folder, say), else in a folder of its own.
  explicit HangingShare(const std::string& mountAt = {}, ShareRefuses refuses = {}) {
#ifndef ORVANTA_HANGING_SHARE_BIN
    why_ = "no FUSE share here: the peer is not built (Debian's libfuse3-dev is missing)";
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no FUSE share here: /dev/fuse cannot be opened";
      return;
    }
    root_ = NewTempFolder("share");
    source_ = root_ + "/source";
    mount_ = mountAt.empty() ? root_ + "/mnt" : mountAt;
    flag_ = root_ + "/hang";
    ::mkdir(source_.c_str(), 0755);
    ::mkdir(mount_.c_str(), 0755);
    const std::string log = root_ + "/peer.log";
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<const char*> args = {ORVANTA_HANGING_SHARE_BIN, source_.c_str(), mount_.c_str(), flag_.c_str()};
      if (refuses.links) args.push_back("no-links");
      if (refuses.noReplace) args.push_back("no-noreplace");
      const std::string slow = "slow=" + std::to_string(refuses.slow.count());
      if (refuses.slow.count() > 0) args.push_back(slow.c_str());
      args.push_back(nullptr);
      ::execv(ORVANTA_HANGING_SHARE_BIN, const_cast<char* const*>(args.data()));
      ::_exit(127);
    }
    // Mounted once the mount point is a FUSE file system.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Mounted()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why_ = "no FUSE share here: the mount was refused (" + ReadText(log) + ")";
        return;
      }
      if (std::chrono::steady_clock::now() > end) {
        why_ = "no FUSE share here: the mount did not come within 20 s (" + ReadText(log) + ")";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    mounted_ = true;
#endif
  }
  ~HangingShare() {
    Answer();
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > end) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (!root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
  }
  HangingShare(const HangingShare&) = delete;
  HangingShare& operator=(const HangingShare&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  // The share as the server sees it, and the local folder behind it, which
  // the test reads and writes without waiting.
  const std::string& path() const { return mount_; }
  const std::string& source() const { return source_; }
  // From now on every call into the share answers that long after it came.
  void AnswerAfter(std::chrono::milliseconds slow) { WriteText(flag_ + ".slow", std::to_string(slow.count()) + "\n"); }
  // From now on every call into the share waits, until Answer.
  void Hang() {
    hungAt_ = std::chrono::steady_clock::now();
    WriteText(flag_, "");
  }
  // From the count-th call of kind call on (a name of the peer's calls:
  // "write", "link", "rename", "unlink" ...), counted from now, every call
  // into the share waits, until Answer.
  void HangAt(const std::string& call, int count) { WriteText(flag_ + ".at", call + " " + std::to_string(count) + "\n"); }
  // The next call of kind call ("link" or "rename") answers an error though
  // it was made ("made"), or was not ("unmade"), or was made and its new
  // name then taken away at once ("taken", as the master takes a page the
  // moment it comes); after a made or unmade one, every look at a name of
  // the share answers an error too, until SeeAgain (but those at folders
  // and at hidden temporaries, with temporariesSeen).
  void ErrorAt(const std::string& call, const std::string& how, bool temporariesSeen = false) {
    WriteText(flag_ + ".err", call + " " + how + (temporariesSeen ? " temporaries-seen" : "") + "\n");
  }
  // Whether the looks answer an error since an ErrorAt call came.
  bool Blind() const { return files::Exists(flag_ + ".blind"); }
  void SeeAgain() { ::unlink((flag_ + ".blind").c_str()); }
  // Whether the share hangs now (by Hang, or by HangAt once its call came).
  bool Hung() const { return files::Exists(flag_); }
  // When it was last made to hang.
  std::chrono::steady_clock::time_point HungAt() const { return hungAt_; }
  // The hard links and renames the share refused, one line each ("link
  // <path>", "noreplace <path>", the path below the share).
  std::string Refused() const {
    const std::string file = flag_ + ".refused";
    return files::Exists(file) ? ReadText(file) : std::string();
  }
  // The calls into the share that came while it hung, one line each: the
  // thread id of the caller (a process's own id is that of its main thread,
  // the window's) and the path asked for.
  std::string HeldCalls() const {
    const std::string file = flag_ + ".callers";
    return files::Exists(file) ? ReadText(file) : std::string();
  }
  // Whether a call into the share came from the thread tid while it hung.
  bool HeldThread(pid_t tid) const {
    const std::string calls = "\n" + HeldCalls();
    return calls.find("\n" + std::to_string(tid) + " ") != std::string::npos;
  }
  void Answer() {
    if (flag_.empty()) return;
    ::unlink((flag_ + ".at").c_str());
    ::unlink((flag_ + ".slow").c_str());
    ::unlink(flag_.c_str());
    ::unlink((flag_ + ".errnamed").c_str());
    ::unlink((flag_ + ".errnamed.on").c_str());
  }
  // The next rename into a path that holds part (below the share) is
  // answered an error, made (made) or not; from then on every look at its two
  // names answers an error too, so that they tell nothing, until LooksAnswer.
  void AnswerErrorAtRename(bool made, const std::string& part) {
    WriteText(flag_ + ".errnamed", std::string(made ? "made " : "unmade ") + part + "\n");
  }
  // Whether that rename has come.
  bool ErrorAnswered() const { return files::Exists(flag_ + ".errnamed.on"); }
  // The looks at its names answer again.
  void LooksAnswer() { ::unlink((flag_ + ".errnamed.on").c_str()); }

 private:
  bool Mounted() const {
    struct statfs st;
    return ::statfs(mount_.c_str(), &st) == 0 && st.f_type == 0x65735546;  // FUSE_SUPER_MAGIC
  }
  std::string root_, source_, mount_, flag_;
  std::string why_;
  std::chrono::steady_clock::time_point hungAt_{};
  pid_t pid_ = -1;
  bool mounted_ = false;
};

// Lets the share answer when it goes out of scope: declared after the server
// process, so that a server the share holds is let go before it is stopped.
struct AnswerAtEnd {
  explicit AnswerAtEnd(HangingShare& share) : share(share) {}
  ~AnswerAtEnd() { share.Answer(); }
  AnswerAtEnd(const AnswerAtEnd&) = delete;
  AnswerAtEnd& operator=(const AnswerAtEnd&) = delete;
  HangingShare& share;
};

// How long Rescue lets a call held in the share wait: far past any limit of
// a few bounds and the busy machine's slack (kBusyMachineSlack).
constexpr std::chrono::seconds kHeldCallLetGoAfter{60};

// Answers the share once the test ends, or after a minute if the test's own
// thread is held in it (the fault: a call made there itself), so that the
// test fails on its time instead of hanging. With answerAtEnd false, a test
// that ended within the minute leaves the share as it is (still hanging for
// what follows).
class Rescue {
 public:
  explicit Rescue(HangingShare& share, bool answerAtEnd = true)
      : thread_([this, &share, answerAtEnd] {
          std::unique_lock<std::mutex> lock(m_);
          if (!cv_.wait_for(lock, kHeldCallLetGoAfter, [this] { return done_; }) || answerAtEnd) share.Answer();
        }) {}
  ~Rescue() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// This server a standby whose data folder is the folder "data" of the share
// (the master's), made; the folder gate's bound set to bound.
inline void StandbyOnShare(const HangingShare& share, std::chrono::milliseconds bound) {
  ::mkdir((share.source() + "/data").c_str(), 0755);
  gDatabasePath = share.path() + "/data";
  gIsMasterServer = false;
  FolderLookLimit() = bound;
}

// How long a call begun at began has waited on the share: since began, or
// since the share was made to hang, if that came later (a hang in the
// middle of a run of several records).
inline std::chrono::steady_clock::duration WaitedSince(const HangingShare& share,
                                                       std::chrono::steady_clock::time_point began) {
  return std::chrono::steady_clock::now() - std::max(began, share.HungAt());
}

// The descriptors this process holds on files below folder.
inline size_t DescriptorsOn(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(folder + "/", 0) == 0) ++n;
  }
  return n;
}

// Serves the message loop until the share, let answer, answers again (its
// hung calls have returned: the program folder's log says so) and this
// process then holds no descriptor on it, at most ten seconds of real time.
inline bool NoDescriptorOnceAnswered(const HangingShare& share) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string log = files::Join(gProgramFolder, gAppName + ".log");
  while (ReadText(log).find("answers again") == std::string::npos || DescriptorsOn(share.path()) != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    runtime().pumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What a touch of a window refused by the folder gate shows: it answered
// within its bound (and a loaded machine's slack), not when the share let go
// of a call held there, and this process's own thread (the window's) made
// no call into the share.
inline void ExpectAnsweredInTime(const HangingShare& share, std::chrono::steady_clock::duration took,
                                 std::chrono::milliseconds bound) {
  EXPECT_LT(took, bound + kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
}
// The one message told of it: a folder that does not answer, named.
inline void ExpectNotAnsweringMessage(const std::vector<MessageRequest>& messages) {
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].prompt.rfind("The folder ", 0), 0u) << messages[0].prompt;
  EXPECT_NE(messages[0].prompt.find(" does not answer (its share may hang)"), std::string::npos) << messages[0].prompt;
}

}  // namespace orv::test

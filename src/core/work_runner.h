// The one owner of the program's own work beside the window's thread: every
// thread the program starts for a window's long work (a report, a print, the
// rebuild of the reports archive), for the nightly upkeep (the consolidation
// of the archive files), for the mail check and for a mail on its way is a
// work of this runner. Nothing of it is detached: the runner joins each
// thread once its end is heard on the window's thread, and the program's
// stop waits for them all at their next whole point, within a bound.
//
// A work owns what it uses (copied when it starts, on the window's thread);
// it touches no window, no log and no message loop, and reaches the window's
// thread only through PostToWindowThread. It heeds its Cancel between whole
// steps (a file stored whole, a mail handled whole, a page painted): a work
// is never cut in the middle of a local write. One stuck on a folder that
// does not answer holds its own thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orv {

// What a work says of itself and the Cancel it heeds; shared by the work's
// thread (which says and checks) and the window's (which shows and cancels).
class WorkProgress {
 public:
  // What the work is doing now, as its window and the stop show it.
  void Say(const std::string& what);
  // How far the work is: done of total (total 0: not known).
  void Step(long long done, long long total);
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // Throws WorkCancelled once Cancel was asked: the work ends there.
  void Check() const;
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  // The flag itself, for a call that heeds one (a mail's exchange).
  const std::atomic<bool>* CancelFlag() const { return &cancelled_; }
  struct Shown {
    std::string what;
    long long done = 0, total = 0;
  };
  Shown Now() const;

 private:
  mutable std::mutex mutex_;
  Shown shown_;
  std::atomic<bool> cancelled_{false};
};

// Thrown by WorkProgress::Check: a cancelled work ends without a result.
struct WorkCancelled {};

// How a work meets the program's stop.
enum class AtStop {
  kStop,    // asked to stop at its next whole point (its Cancel)
  kFinish,  // waited for as it goes: a mail whose peer may be taking it
};

struct OwnedWork {
  // How the stop names it while it waits for it, and in the log when it is
  // left at the stop.
  std::string what;
  AtStop atStop = AtStop::kStop;
  // Shared with its window (none: the runner makes one).
  std::shared_ptr<WorkProgress> progress;
  // On the work's thread; WorkCancelled ends it quietly.
  std::function<void(WorkProgress&)> run;
  // On the window's thread once the work's thread has ended, after whatever
  // it posted there: error is what ended it other than WorkCancelled.
  std::function<void(std::exception_ptr error)> ended;
};

// Starts the work on a thread of the runner; on the window's thread. Returns
// its progress.
std::shared_ptr<WorkProgress> StartOwnedWork(OwnedWork work);

// Works whose end has not been heard on the window's thread yet.
size_t OwnedWorkRunning();

// How long the program's stop waits for the work under way.
constexpr std::chrono::milliseconds kWorkStopLimit{10000};

// The program's stop, on the window's thread: every work is asked to stop at
// its next whole point (a mail under way is let finish), and then runs at
// the top of the loop once none runs, or once bound has passed on the
// runtime's monotonic clock (each work left then is named in the error log
// under tag, with what it was doing, and left as it stands). Meanwhile shown
// is told what is still waited for, at once and then every 100 ms: the wait
// is a state of the loop, never a loop over it. With no work under way, then
// runs at once, here.
void StopOwnedWork(std::chrono::milliseconds bound, const std::string& tag,
                   std::function<void(const std::string& waitingFor)> shown, std::function<void()> then);

// Waits in real time, up to limit, until every work's thread has ended, then
// runs what is pending so that their ends are heard. For a caller without a
// loop to return to (the tests); the simulated clock does not move. True
// when none runs.
bool AwaitOwnedWork(std::chrono::milliseconds limit);

}  // namespace orv

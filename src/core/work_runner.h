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
// does not answer holds its own thread only. A work that has handed a peer
// something the peer may be taking (a mail whose data has gone) holds off the
// stop's Cancel until the peer's answer, within its own bound (HoldAtStop).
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
  // On the work's thread, just before it hands a peer what the peer may then
  // take (the end of a mail's data): from then on the program's stop does not
  // cancel the work but waits for its end, up to until (real time), showing
  // what it waits for. False when the stop's Cancel came first: the work is
  // not to hand it over.
  bool HoldAtStop(const std::string& what, std::chrono::steady_clock::time_point until);
  // The program's stop: cancels the work unless it holds (HoldAtStop); true
  // when it holds, with the time it holds until.
  bool CancelUnlessHeld(std::chrono::steady_clock::time_point& until);
  struct Shown {
    std::string what;
    long long done = 0, total = 0;
  };
  Shown Now() const;

 private:
  mutable std::mutex mutex_;
  Shown shown_;
  std::atomic<bool> cancelled_{false};
  bool held_ = false;  // under mutex_, as the Cancel of the stop is decided
  std::chrono::steady_clock::time_point heldUntil_;
};

// Thrown by WorkProgress::Check: a cancelled work ends without a result.
struct WorkCancelled {};

struct OwnedWork {
  // How the stop names it while it waits for it, and in the log when it is
  // left at the stop.
  std::string what;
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

// How long the program's stop waits for the work under way (a work that
// holds, HoldAtStop, is waited for up to its own bound instead).
constexpr std::chrono::milliseconds kWorkStopLimit{10000};

// The program's stop, on the window's thread: every work is asked to stop at
// its next whole point, but for one that holds (a mail whose data has gone,
// let finish until its server's answer), and then runs at the top of the loop
// once none runs, or once each left has passed its bound: bound on the
// runtime's monotonic clock, or a holding work's own (each work left then is
// named in the error log under tag, with what it was doing, and left as it
// stands). Meanwhile shown is told what is still waited for, at once and then
// every 100 ms: the wait is a state of the loop, never a loop over it. With no
// work under way, then runs at once, here.
void StopOwnedWork(std::chrono::milliseconds bound, const std::string& tag,
                   std::function<void(const std::string& waitingFor)> shown, std::function<void()> then);

// Waits in real time, up to limit, until every work's thread has ended, then
// runs what is pending so that their ends are heard. For a caller without a
// loop to return to (the tests); the simulated clock does not move. True
// when none runs.
bool AwaitOwnedWork(std::chrono::milliseconds limit);

}  // namespace orv

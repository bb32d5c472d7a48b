// A deterministic runtime: a virtual clock that moves only when told to, timers
// that fire in order of their due time, and scripted answers to messages.
//
// Real descriptors (a pseudo-terminal peer, a socket) answer in real time. So
// that such a peer is never beaten by a time-out counted on the virtual clock,
// waitEvents first polls the watched descriptors with a real wait of up to its
// maxMs, and moves the clock only when none of them became ready.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "core/notice_queue.h"
#include "core/runtime.h"

namespace orv {

class SimRuntime : public Runtime {
 public:
  // Starts at 2026-01-05 09:00:00 UTC unless set otherwise.
  SimRuntime();
  ~SimRuntime() override;
  SimRuntime(const SimRuntime&) = delete;
  SimRuntime& operator=(const SimRuntime&) = delete;

  using Runtime::startTimer;
  TimerId startTimer(int intervalMs, std::function<void()> callback, TimerPass pass) override;
  void stopTimer(TimerId id) override;
  // Runs posted callbacks, ready descriptors (without waiting) and due
  // timers. The clock moves by the pump step, 0 unless a test sets one.
  void pumpEvents() override;
  // Runs what is pending; when nothing was, waits in real time for a watched
  // descriptor (up to maxMs, only while any is watched), and then moves the
  // clock to the next due timer or by maxMs, whichever comes first.
  void waitEvents(int maxMs) override;
  // A waiting timer (not the one whose pass runs) that is due while a pass
  // runs.
  bool waitingPassHeld() const override;
  WatchId watchFd(int fd, int events, std::function<void(int readyEvents)> callback) override;
  void unwatchFd(WatchId id) override;
  void post(std::function<void()> callback) override;
  void runAtTop(std::function<void()> callback) override;
  TimePoint now() const override { return now_; }
  SteadyTimePoint steadyNow() const override { return steady_; }
  void sleepMs(int ms) override { moveClock(std::chrono::milliseconds(ms)); }
  void beep() override { ++beeps; }
  int showMessage(const MessageRequest& request) override;
  // Queued: shown by advance, the loop of a test, outside every pass and
  // every pump or wait (code that yields at depth 0 is still on the stack),
  // once no message stands.
  void showNoticeLater(const MessageRequest& request) override;

  // Moves the clock forward, firing every timer that falls due on the way
  // (ready descriptors and posted callbacks are served at each step).
  void advance(std::chrono::milliseconds span);
  // Sets the wall clock only: the monotonic clock does not move.
  void setNow(TimePoint t) { now_ = t; }
  void setPumpStep(std::chrono::milliseconds step) { pumpStep_ = step; }
  bool timerRunning(TimerId id) const { return timers_.count(id) != 0; }
  int timerInterval(TimerId id) const;
  size_t runningTimers() const { return timers_.size(); }
  size_t watchedDescriptors() const { return watches_.size(); }
  // Waits (waitEvents) made by a pass nested inside another callback's pass:
  // each held the pass below it half done for as long as it waited.
  int nestedWaits() const { return nestedWaits_; }

  // Message script: each ShowMessage takes the next reply (kMsgOk when none is
  // left) and is recorded (a notice told for later, as it is shown from the
  // top of the loop). onMessage, when set, answers instead.
  std::deque<int> replies;
  std::vector<MessageRequest> messages;
  std::function<int(const MessageRequest&)> onMessage;
  // Warning sounds made.
  int beeps = 0;

 private:
  struct Timer {
    int intervalMs;
    TimePoint due;
    std::function<void()> callback;
    TimerPass pass = TimerPass::kYields;
    bool running = false;  // its pass is on the stack
  };
  // Whether the timer may start now: a pass that waits only at the top.
  bool mayStart(const Timer& t) const { return t.pass == TimerPass::kYields || depth_ == 0; }
  // Runs one callback as a pass.
  template <typename F>
  void runPass(F&& f);
  struct Watch {
    int fd;
    int events;
    std::function<void(int)> callback;
  };
  void moveClock(Clock::duration span);
  void fireDue();
  bool runPosted();
  // Empties the wake-up pipe.
  void drainWake();
  // Polls the watched descriptors (and the wake-up pipe), waiting up to
  // waitMs in real time; calls the callbacks of those ready. True when any was.
  bool serveDescriptors(int waitMs);
  bool nextDue(TimePoint& due) const;
  // What waits for the top of the loop, run when no pass is on the stack,
  // and then, outside every pump and wait too, the notices told meanwhile,
  // while no message stands.
  void runTop();

  TimePoint now_;
  SteadyTimePoint steady_;
  std::chrono::milliseconds pumpStep_{0};
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  std::map<WatchId, Watch> watches_;
  WatchId nextWatch_ = 1;
  std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int depth_ = 0;
  // Pumps and waits on the stack (advance is the loop itself, not one).
  int yields_ = 0;
  int nestedWaits_ = 0;
  bool messageOpen_ = false;
  std::deque<std::function<void()>> atTop_;
  NoticeQueue notices_;
  // Message dialogs open that a pass asked (their loop runs at depth 0).
  int dialogsInPass_ = 0;
};

}  // namespace orv

// The runtime of the program: timers are QTimers of the user-interface
// thread, descriptors are watched by QSocketNotifiers, pumping runs the Qt
// event loop once, and ShowMessage opens the message dialog.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>

#include "core/notice_queue.h"
#include "core/runtime.h"

class QTimer;
class QSocketNotifier;

namespace orv {

class QtRuntime : public QObject, public Runtime {
 public:
  QtRuntime();
  ~QtRuntime() override;

  using Runtime::startTimer;
  TimerId startTimer(int intervalMs, std::function<void()> callback, TimerPass pass) override;
  void stopTimer(TimerId id) override;
  void pumpEvents() override;
  void waitEvents(int maxMs) override;
  bool waitingPassHeld() const override;
  WatchId watchFd(int fd, int events, std::function<void(int readyEvents)> callback) override;
  void unwatchFd(WatchId id) override;
  void post(std::function<void()> callback) override;
  void runAtTop(std::function<void()> callback) override;
  TimePoint now() const override { return Clock::now(); }
  SteadyTimePoint steadyNow() const override { return SteadyClock::now(); }
  void sleepMs(int ms) override;
  void beep() override;
  int showMessage(const MessageRequest& request) override;
  void showNoticeLater(const MessageRequest& request) override;

  // On a machine without a screen nobody can read a message: echo each one
  // on standard error as well, and answer an Ok-only notice at once.
  void setEchoMessages(bool on) { echoMessages_ = on; }
  size_t runningTimers() const { return timers_.size(); }

 private:
  struct Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };
  struct Timer {
    QTimer* timer = nullptr;
    std::function<void()> callback;
    TimerPass pass = TimerPass::kYields;
    bool held = false;     // a waiting pass that fell due inside another pass
    bool running = false;  // its pass is on the stack
  };
  void timerFired(TimerId id);
  void runTimer(TimerId id);
  // Runs one callback as a pass; back at the top of the loop, the held passes.
  void runPass(const std::function<void()>& callback, const char* what);
  void runHeld();
  // Back at the top: the held input is served, and what waits for the top
  // (callbacks, then notices) runs from the loop itself.
  void scheduleTop();
  void runTop();
  // How the loop runs inside a pass and outside one.
  QEventLoop::ProcessEventsFlags loopFlags();
  std::map<TimerId, Timer> timers_;
  int depth_ = 0;
  bool runningHeld_ = false;
  bool heldScheduled_ = false;
  void scheduleHeld();
  // The loop ran inside a pass: user input may be held until the top.
  bool inputHeld_ = false;
  std::deque<std::function<void()>> atTop_;
  // Notices told for the top of the loop, shown there while no message stands.
  NoticeQueue notices_;
  // Pumps and waits on the stack: code that yields at depth 0 (a window's
  // action, the start) is not the top, and shows no notice.
  int yields_ = 0;
  // The end of a yield at depth 0: the notices it held are scheduled.
  void endYield();
  bool topScheduled_ = false;
  // Message dialogs open that a pass asked (their loop runs at depth 0).
  int dialogsInPass_ = 0;
  // When the loop last ran, and whether a callback was posted since.
  SteadyTimePoint lastRun_{};
  std::atomic<bool> postedSinceRun_{false};
  TimerId nextId_ = 1;
  std::map<WatchId, Watch> watches_;
  WatchId nextWatch_ = 1;
  bool echoMessages_ = false;
};

}  // namespace orv

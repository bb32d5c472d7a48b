// The runtime of the program: timers are QTimers of the user-interface
// thread, descriptors are watched by QSocketNotifiers, pumping runs the Qt
// event loop once, and ShowMessage opens the message dialog.
#pragma once

#include <QObject>
#include <chrono>
#include <map>

#include "core/runtime.h"

class QTimer;
class QSocketNotifier;

namespace orv {

class QtRuntime : public QObject, public Runtime {
 public:
  QtRuntime();
  ~QtRuntime() override;

  TimerId startTimer(int intervalMs, std::function<void()> callback) override;
  void stopTimer(TimerId id) override;
  void pumpEvents() override;
  void waitEvents(int maxMs) override;
  WatchId watchFd(int fd, int events, std::function<void(int readyEvents)> callback) override;
  void unwatchFd(WatchId id) override;
  void post(std::function<void()> callback) override;
  TimePoint now() const override { return Clock::now(); }
  SteadyTimePoint steadyNow() const override { return SteadyClock::now(); }
  void sleepMs(int ms) override;
  void beep() override;
  int showMessage(const MessageRequest& request) override;

  // On a machine without a screen nobody can read a message: echo each one
  // on standard error as well, and answer an Ok-only notice at once.
  void setEchoMessages(bool on) { echoMessages_ = on; }
  size_t runningTimers() const { return timers_.size(); }

 private:
  struct Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };
  std::map<TimerId, QTimer*> timers_;
  TimerId nextId_ = 1;
  std::map<WatchId, Watch> watches_;
  WatchId nextWatch_ = 1;
  bool echoMessages_ = false;
};

}  // namespace orv

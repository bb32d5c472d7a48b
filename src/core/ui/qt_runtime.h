// The runtime of the program: timers are QTimers of the user-interface
// thread, pumping runs the Qt event loop once, and ShowMessage opens the
// message dialog.
#pragma once

#include <QObject>
#include <chrono>
#include <map>

#include "core/runtime.h"

class QTimer;

namespace orv {

class QtRuntime : public QObject, public Runtime {
 public:
  QtRuntime();
  ~QtRuntime() override;

  TimerId startTimer(int intervalMs, std::function<void()> callback) override;
  void stopTimer(TimerId id) override;
  void pumpEvents() override;
  TimePoint now() const override { return Clock::now(); }
  void sleepMs(int ms) override;
  int showMessage(const MessageRequest& request) override;

  // On a machine without a screen nobody can read a message: echo each one
  // on standard error as well, and answer an Ok-only notice at once.
  void setEchoMessages(bool on) { echoMessages_ = on; }
  size_t runningTimers() const { return timers_.size(); }

 private:
  std::map<TimerId, QTimer*> timers_;
  TimerId nextId_ = 1;
  bool echoMessages_ = false;
  std::chrono::steady_clock::time_point lastPump_{};
};

}  // namespace orv

// A deterministic runtime: a virtual clock that moves only when told to, timers
// that fire in order of their due time, and scripted answers to messages.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "core/runtime.h"

namespace orv {

class SimRuntime : public Runtime {
 public:
  // Starts at 2026-01-05 09:00:00 UTC unless set otherwise.
  SimRuntime();

  TimerId startTimer(int intervalMs, std::function<void()> callback) override;
  void stopTimer(TimerId id) override;
  // Moves the clock by pumpStepMs and fires what is due: a wait loop that
  // pumps therefore always makes progress.
  void pumpEvents() override;
  TimePoint now() const override { return now_; }
  void sleepMs(int ms) override { now_ += std::chrono::milliseconds(ms); }
  int showMessage(const MessageRequest& request) override;

  // Moves the clock forward, firing every timer that falls due on the way.
  void advance(std::chrono::milliseconds span);
  void setNow(TimePoint t) { now_ = t; }
  void setPumpStep(std::chrono::milliseconds step) { pumpStep_ = step; }
  bool timerRunning(TimerId id) const { return timers_.count(id) != 0; }
  int timerInterval(TimerId id) const;
  size_t runningTimers() const { return timers_.size(); }

  // Message script: each ShowMessage takes the next reply (kMsgOk when none is
  // left) and is recorded. onMessage, when set, answers instead.
  std::deque<int> replies;
  std::vector<MessageRequest> messages;
  std::function<int(const MessageRequest&)> onMessage;

 private:
  struct Timer {
    int intervalMs;
    TimePoint due;
    std::function<void()> callback;
  };
  void fireDue();

  TimePoint now_;
  std::chrono::milliseconds pumpStep_{10};
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  int depth_ = 0;
  bool messageOpen_ = false;
};

}  // namespace orv

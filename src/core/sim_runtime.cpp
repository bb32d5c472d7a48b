#include "core/sim_runtime.h"

#include <algorithm>

namespace orv {

SimRuntime::SimRuntime() {
  now_ = Clock::from_time_t(1767603600);  // 2026-01-05 09:00:00 UTC, a Monday
}

Runtime::TimerId SimRuntime::startTimer(int intervalMs, std::function<void()> callback) {
  TimerId id = nextId_++;
  intervalMs = std::max(intervalMs, 1);
  timers_[id] = Timer{intervalMs, now_ + std::chrono::milliseconds(intervalMs), std::move(callback)};
  return id;
}

void SimRuntime::stopTimer(TimerId id) { timers_.erase(id); }

int SimRuntime::timerInterval(TimerId id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.intervalMs;
}

void SimRuntime::fireDue() {
  // Fire the earliest due timer first; a callback may start, stop or re-enter.
  for (;;) {
    TimerId best = 0;
    TimePoint bestDue{};
    for (auto& [id, t] : timers_) {
      if (t.due <= now_ && (best == 0 || t.due < bestDue)) {
        best = id;
        bestDue = t.due;
      }
    }
    if (best == 0) return;
    Timer& t = timers_[best];
    t.due += std::chrono::milliseconds(t.intervalMs);
    if (t.due <= now_) t.due = now_ + std::chrono::milliseconds(t.intervalMs);
    auto cb = t.callback;  // the timer may be stopped inside its own callback
    ++depth_;
    cb();
    --depth_;
  }
}

void SimRuntime::pumpEvents() {
  now_ += pumpStep_;
  fireDue();
}

void SimRuntime::advance(std::chrono::milliseconds span) {
  TimePoint end = now_ + span;
  while (true) {
    TimePoint next = end;
    for (auto& [id, t] : timers_) next = std::min(next, t.due);
    if (next > now_) now_ = next;
    fireDue();
    if (now_ >= end) break;
  }
}

int SimRuntime::showMessage(const MessageRequest& request) {
  if (messageOpen_) return kMsgAlreadyOpen;
  messages.push_back(request);
  messageOpen_ = true;
  int answer = kMsgOk;
  if (onMessage) {
    answer = onMessage(request);
  } else if (!replies.empty()) {
    answer = replies.front();
    replies.pop_front();
  }
  messageOpen_ = false;
  return answer;
}

}  // namespace orv

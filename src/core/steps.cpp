/*
 * Decides when a suspended step machine may go on, and drives an outermost one by timer until it
 * ends or throws.
 */
#include "core/steps.h"

#include <chrono>
#include <memory>

#include "core/log.h"
#include "core/vb.h"

namespace orv {

bool WaitEnded(StepsWait& w) {
  // Asked before the delay, so a condition that comes true just as time runs out still counts.
  if (w.until && w.until(w.a, w.b)) {
    *w.seen = true;
    return true;
  }
  if (!w.delay.DelayExpired()) return false;
  if (w.seen) *w.seen = false;
  return true;
}

Until TickPause(long ticks) {
  // Two spare ticks let the tick count normally end first: for 10 ticks, 600 ms against 500.
  const SteadyTimePoint limit = runtime().steadyNow() + std::chrono::milliseconds(50 * (ticks + 2));
  return Until{[](long long end, long long) { return runtime().steadyNow().time_since_epoch().count() >= end; },
               limit.time_since_epoch().count(), 0, ticks};
}

void StartSteps(Steps<> work, std::function<void()> ended) {
  struct Run {
    Steps<> work;
    std::function<void()> ended;
    Runtime::TimerId timer = 0;
    bool stepping = false;
  };
  auto run = std::make_shared<Run>();
  run->work = std::move(work);
  run->ended = std::move(ended);
  // One step; true once the work has ended. An error it raised ends it,
  // logged.
  auto step = [](Run& r) {
    // Reached again if a step runs the message loop; a running coroutine must not be resumed.
    if (r.stepping) return false;
    r.stepping = true;
    // Stays true if Step throws, so failed work also reaches ended.
    bool done = true;
    try {
      done = r.work.Step();
    } catch (const vb::VbException& e) {
      LogError(e.error, "Steps");
    } catch (const std::exception& e) {
      LogError(vb::VbError{51, e.what()}, "Steps");
    }
    r.stepping = false;
    return done;
  };
  if (step(*run)) {
    if (run->ended) run->ended();
    return;
  }
  // The timer's callback holds the run: stopping the timer lets it go.
  run->timer = runtime().startTimer(50, [run, step] {
    if (!step(*run)) return;
    runtime().stopTimer(run->timer);
    if (run->ended) run->ended();
  });
}

}  // namespace orv

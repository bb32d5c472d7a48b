/*
 * Starts and stops the runtime's timers and holds the callbacks they run. A start function hands
 * StartTimer an id, a ready flag and a callback; the callback then runs what other modules have
 * put into timerHooks(), passing over a hook that is empty. Except for the tick, a callback clears
 * its ready flag while it works and does nothing when it finds the flag clear. Exceptions thrown
 * by the hooks do not leave the callbacks.
 */
#include "core/timers.h"

#include "core/globals.h"
#include "core/log.h"
#include "core/server_state.h"

namespace orv {

Runtime::TimerId gTickTimerID = 0, gPortTimerID = 0, gQueueTimerID = 0, gScheduleTimerID = 0,
                 gNetworkAlertTimerID = 0, gSupervisionTimerID = 0;
bool gTickTimerReady = false, gPortTimerReady = false, gQueueTimerReady = false, gScheduleTimerReady = false,
     gNetworkAlertTimerReady = false, gSupervisionTimerReady = false;
int16_t gAudioOutputTicks = 0;
int16_t gEmailOutputTicks = 0;

// The static local is built on the first call, so a module can set its hooks during static
// initialization, whatever the order of the files.
TimerHooks& timerHooks() {
  static TimerHooks hooks;
  return hooks;
}

namespace {
// The timers themselves belong to the runtime; only what this module keeps of
// them goes back to the start.
const StateReset kTimersReset([] {
  gTickTimerID = gPortTimerID = gQueueTimerID = gScheduleTimerID = gNetworkAlertTimerID = gSupervisionTimerID = 0;
  gTickTimerReady = gPortTimerReady = gQueueTimerReady = gScheduleTimerReady = gNetworkAlertTimerReady =
      gSupervisionTimerReady = false;
  gAudioOutputTicks = 0;
  gEmailOutputTicks = 0;
  timerHooks() = {};
});
}  // namespace

namespace {
bool gPortTimerRunning = false;
const StateReset kPortTimerReset([] { gPortTimerRunning = false; });

// The platform's timer limits: an interval below 10 ms runs at 10 ms (so a
// zero or negative setting never makes a timer spin), and one beyond the
// largest interval runs at that.
constexpr long kMinTimerMs = 10;
constexpr long kMaxTimerMs = 0x7FFFFFFF;

// The old timer is stopped before its id is overwritten, so starting twice leaves one timer
// running, not two. An interval of 0 becomes 10 ms.
void StartTimer(Runtime::TimerId& id, bool& ready, long intervalMs, void (*proc)()) {
  if (id > 0) runtime().stopTimer(id);
  long ms = intervalMs < kMinTimerMs ? kMinTimerMs : intervalMs > kMaxTimerMs ? kMaxTimerMs : intervalMs;
  id = runtime().startTimer(static_cast<int>(ms), proc);
  ready = true;
}

void StopTimer(Runtime::TimerId id, bool& ready) {
  runtime().stopTimer(id);
  ready = false;
}

// Runs one step of a guarded timer; a failing step never leaves it blocked.
void RunGuarded(bool& ready, const std::function<void()>& step) {
  if (!ready) return;
  ready = false;
  try {
    if (step) step();
  } catch (...) {
  }
  ready = true;
}

void Skip(const std::function<void()>& f) noexcept {
  try {
    if (f) f();
  } catch (...) {
  }
}
}  // namespace

void StartTickTimer(long ms) { StartTimer(gTickTimerID, gTickTimerReady, ms, TickTimerProc); }
void StopTickTimer() { StopTimer(gTickTimerID, gTickTimerReady); }
void StartPortTimer(long ms) {
  StartTimer(gPortTimerID, gPortTimerReady, ms, PortTimerProc);
  gPortTimerRunning = true;
}
bool PortTimerRunning() { return gPortTimerRunning; }
void StopPortTimer() {
  StopTimer(gPortTimerID, gPortTimerReady);
  gPortTimerRunning = false;
}
void SetPortTimerInterval(long ms) {
  // The id alone does not tell whether the timer runs, since StopTimer leaves the old number in
  // it; hence the separate flag.
  if (!gPortTimerRunning || gPortTimerID <= 0) return;
  runtime().stopTimer(gPortTimerID);
  const long bounded = ms < kMinTimerMs ? kMinTimerMs : ms > kMaxTimerMs ? kMaxTimerMs : ms;
  gPortTimerID = runtime().startTimer(static_cast<int>(bounded), PortTimerProc);
}
void StartQueueTimer(long ms) { StartTimer(gQueueTimerID, gQueueTimerReady, ms, QueueTimerProc); }
void StopQueueTimer() { StopTimer(gQueueTimerID, gQueueTimerReady); }
void StartScheduleTimer(long ms) { StartTimer(gScheduleTimerID, gScheduleTimerReady, ms, ScheduleTimerProc); }
void StopScheduleTimer() { StopTimer(gScheduleTimerID, gScheduleTimerReady); }
void StartNetworkAlertTimer(long ms) {
  StartTimer(gNetworkAlertTimerID, gNetworkAlertTimerReady, ms, NetworkAlertTimerProc);
}
void StopNetworkAlertTimer() { StopTimer(gNetworkAlertTimerID, gNetworkAlertTimerReady); }
void StartSupervisionTimer(long ms) {
  StartTimer(gSupervisionTimerID, gSupervisionTimerReady, ms, SupervisionTimerProc);
}
void StopSupervisionTimer() { StopTimer(gSupervisionTimerID, gSupervisionTimerReady); }
void KillSupervisionTimer() {
  // The id goes to 0 so that the next StartTimer does not stop this timer a second time.
  runtime().stopTimer(gSupervisionTimerID);
  gSupervisionTimerID = 0;
}

void TickTimerProc() {
  // Wraps before counting, so 2147483647 is followed by 1, just as AdvanceTick16 goes from 32767
  // to 1.
  if (gTickCount == 2147483647) gTickCount = 0;
  ++gTickCount;
  TimerHooks& h = timerHooks();
  // Each hook has its own Skip, so one that throws does not keep the other hooks or the two
  // counters below from advancing.
  Skip(h.advanceCardTicks);
  Skip(h.advancePortTicks);
  Skip(h.advancePABXLineTicks);
  AdvanceTick16(gAudioOutputTicks);
  AdvanceTick16(gEmailOutputTicks);
}

void PortTimerProc() { RunGuarded(gPortTimerReady, timerHooks().pollSerialPorts); }

void QueueTimerProc() {
  // Three separate Skips take the place of one RunGuarded step, in which a throw from the first
  // call would drop the other two. While QueueCheckEnabled() is false the pass is left out, but
  // the timer goes on.
  if (!QueueCheckEnabled() || !gQueueTimerReady) return;
  gQueueTimerReady = false;
  TimerHooks& h = timerHooks();
  Skip(h.processPCAudioOutput);
  Skip(h.processPABXVoiceOutput);
  Skip(h.processEmailOutput);
  gQueueTimerReady = true;
}

void ScheduleTimerProc() { RunGuarded(gScheduleTimerReady, timerHooks().scheduleStep); }
void NetworkAlertTimerProc() { RunGuarded(gNetworkAlertTimerReady, timerHooks().networkAlertStep); }
void SupervisionTimerProc() { RunGuarded(gSupervisionTimerReady, timerHooks().supervisionStep); }

}  // namespace orv

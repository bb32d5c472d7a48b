// The six system timers and the 50 ms tick counter.
//
// Timer 1 (tick) advances gTickCount and every 16-bit tick counter; timers 2
// to 6 call the work of the subsystems that own it, each guarded by its ready
// flag against re-entry through the message pump. The work itself is hooked
// in by the subsystems (serial ports, timed outputs, schedules, network alerts,
// supervision), so that the core depends on none of them. Their passes yield
// but never wait (TimerPass::kYields): they run inside the pauses of the
// passes that wait, such as the distributor's, and a step that would wait for
// an answer (a mail server's) hands the wait to a worker instead.
#pragma once

#include <cstdint>
#include <functional>

#include "core/runtime.h"

namespace orv {

// A 16-bit tick counter: 0 .. 32767, after 32767 comes 1.
inline void AdvanceTick16(int16_t& t) {
  if (t == 32767) t = 0;
  ++t;
}

extern Runtime::TimerId gTickTimerID, gPortTimerID, gQueueTimerID, gScheduleTimerID, gNetworkAlertTimerID,
    gSupervisionTimerID;
extern bool gTickTimerReady, gPortTimerReady, gQueueTimerReady, gScheduleTimerReady, gNetworkAlertTimerReady,
    gSupervisionTimerReady;

extern int16_t gAudioOutputTicks;
extern int16_t gEmailOutputTicks;

// The work behind the timers; each is empty until its subsystem sets it.
struct TimerHooks {
  // Tick: advance the counters of the tables a subsystem owns (the four
  // transmitter cards, the serial ports, the telephone lines). Must not allocate.
  std::function<void()> advanceCardTicks;
  std::function<void()> advancePortTicks;
  std::function<void()> advancePABXLineTicks;
  // Timer 2.
  std::function<void()> pollSerialPorts;
  // Timer 3, in this order.
  std::function<void()> processPCAudioOutput;
  std::function<void()> processPABXVoiceOutput;
  std::function<void()> processEmailOutput;
  // Timers 4 to 6: one step of each.
  std::function<void()> scheduleStep;
  std::function<void()> networkAlertStep;
  std::function<void()> supervisionStep;
};
TimerHooks& timerHooks();

void StartTickTimer(long intervalMs);
void StopTickTimer();
// The port timer's interval while the ports are served.
inline constexpr long kPortTimerInterval = 50;
void StartPortTimer(long intervalMs);
void StopPortTimer();
bool PortTimerRunning();
// Gives a running port timer a new interval; its ready flag is left as it
// is, so a pass under way is not opened to re-entry. Nothing when it is stopped.
void SetPortTimerInterval(long intervalMs);
void StartQueueTimer(long intervalMs);
void StopQueueTimer();
void StartScheduleTimer(long intervalMs);
void StopScheduleTimer();
void StartNetworkAlertTimer(long intervalMs);
void StopNetworkAlertTimer();
void StartSupervisionTimer(long intervalMs);
void StopSupervisionTimer();
// Destroys timer 6 from inside its own callback when the cycle has ended,
// leaving the ready flag as it is.
void KillSupervisionTimer();

void TickTimerProc();
void PortTimerProc();
void QueueTimerProc();
void ScheduleTimerProc();
void NetworkAlertTimerProc();
void SupervisionTimerProc();

}  // namespace orv

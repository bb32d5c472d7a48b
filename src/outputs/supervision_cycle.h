// The device supervision cycle: once on each supervision day every supervised
// two-way device in the cycle's ID range is asked for its status ("QS01"), up
// to three times while it does not answer; then the results are archived and
// the administrator is told once when a device reported a fault. One step per
// tick of timer 6 (10 s); the cycle stops its own timer when it has finished.
//
// The request times are stamped by the encoder driver when it transmits, the
// answers by the Device Supervision port; this module only reads them.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

// 0 idle (timer stopped), 1..3 the three request passes, 4 start of the wait
// for late answers, 5 archive, 6 administrator alert, 7 stop.
extern int16_t gSupervisionState;
// Ticks since the last change of state; counted at the start of every tick.
extern int16_t gSupervisionTicks;
// Device index (ID - 1) where the next scan starts; also the device of the
// last interactive request made while no cycle runs.
extern int16_t gSupervisionDevice;
// Set while a scan runs inside one tick.
extern bool gSupervisionBusy;

// Request kinds: 1 supervision status ("QS01"), 2..4 settings queries.
constexpr int kSupervisionStatusRequest = 1;

// Queues the request of the kind (1..4) to the device (four-digit ID). A
// device that cannot be read, or is not in use, gets nothing and keeps its
// request count. Interactive requests (the device editor) go at priority 9
// and mark the request as pending until the encoder driver stamps the real
// transmission time; cycle requests go at priority 1. Each "QS01" raises the
// device's request count. False when nothing was queued.
bool SendSupervisionRequest(const std::string& deviceID, int kind, bool interactive);

// One step of the cycle (the work of timer 6). A step that fails is logged
// under ID153, and the next tick carries on in the same state.
void SupervisionStep();

// The administrator's failure text of the cycle.
extern const char* const kSupervisionFailureText;

// Sets timer 6's step to SupervisionStep.
void InstallSupervisionCycle();

}  // namespace orv

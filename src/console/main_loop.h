// The work the main window's timers call in other subsystems that is not yet
// reached directly: each step is empty until the subsystem that does the work
// sets it, and an empty step does nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace orv {

struct MainLoopSteps {
  // The queue timer on the active master: one state-machine step of one
  // PC-card transmitter (cards 1..4), and the alarm-input scan, the
  // alarm-point and the wireless-pendant follow-up.
  std::function<void(int card)> processPCCardQueue;
  // Every tick of the queue timer: a step of each PC card's exchange that is
  // under way (its opening, a page's hand-over, a reset).
  std::function<void()> stepPCCardExchanges;
  std::function<void()> scanAlarmInputs;
  std::function<void()> checkAlarmPoints;
  std::function<void()> checkWirelessDevices;
  // The queue files of service folders that nothing serves fail.
  std::function<void()> sweepServiceFolders;
  // The minute timer: the inbound e-mail check and whether a device
  // supervision cycle runs.
  std::function<void()> checkEmail;
  std::function<bool()> supervisionCycleRunning;
  // The serial ports at a role change; standbyOnly opens only the
  // Hot-Standby Monitor ports.
  std::function<void()> closeSerialPorts;
  std::function<void(bool standbyOnly)> openSerialPorts;
};
MainLoopSteps& mainLoopSteps();

// What the main loop is doing, for the system activity display:
// 3 serving the PC-card queues, 4 the alarm and pendant follow-up.
extern int16_t gCurrentActivity;
extern int16_t gCurrentActivityStep;

}  // namespace orv

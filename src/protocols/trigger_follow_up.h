// The once-a-second follow-up of the active master: alarm point inputs become
// alarm, cancel, repeat, elevation and no-activity notices; open wireless calls
// are repeated and elevated, and silent transmitters reported.
#pragma once

#include <string>
#include <vector>

namespace orv {

// The alarm inputs of one serial port as the follow-up reads them: character
// k of states is alarm point start + k - 1, "1" in alarm.
struct AlarmInputPort {
  int portIndex = 0;
  bool present = false;
  int start = 0;
  int count = 0;
  std::string states;
};

// The alarm inputs of every serial port, in port order.
std::vector<AlarmInputPort> AlarmInputPorts();

// One pass over every alarm point: the inputs of the ports copied in, input
// changes reported and archived, notices queued. Failures are logged (ID130)
// and the pass goes on with the next step.
void CheckAlarmPoints();
// The same pass over given port inputs.
void CheckAlarmPoints(const std::vector<AlarmInputPort>& ports);
// One pass over every wireless trigger; failures logged under ID129.
void CheckWirelessDevices();


}  // namespace orv

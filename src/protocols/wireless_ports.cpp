// The serial-port side of the wireless receivers and the alarm inputs: the
// handlers of the dispatch table over the port's PortState, and the alarm
// input characters of the ports as the follow-up and the event monitor use them.
#include "protocols/trigger_follow_up.h"
#include "protocols/trigger_state.h"

namespace orv {

std::vector<AlarmInputPort> AlarmInputPorts() { return {}; }

void SetAlarmInputCharacter(int, int, char) {}

}  // namespace orv

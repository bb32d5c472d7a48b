// Alarm reports that reach a port's alarm input states through the event
// reporting: encoder reports inside the point's plan, and on a server that is
// not the active master the relayed reports of the master.
#pragma once

#include "monitor/event_report.h"

namespace orv {

// Sets one character of the port's AlarmStates: the character of alarm point
// index + 1, counted from the port's first alarm point.
void ApplyAlarmInputEvent(const EventStateChange& change);

}  // namespace orv

// Alarm reports that reach a port's alarm input states through the event
// reporting: encoder reports inside the point's plan, and on a server that is
// not the active master the relayed reports of the master.
#pragma once

#include <cstddef>

#include "monitor/event_report.h"

namespace orv {

// On a server that is not the active master the ports stay closed, so no
// probe has filled a port's alarm range: it is taken from the port's record
// (first point and count, every input normal) the first time it is needed.
// Nothing changes on the active master or once the range is known.
void SizeStandbyAlarmInputs(size_t portIndex);

// Sets one character of the port's AlarmStates: the character of alarm point
// index + 1, counted from the port's first alarm point.
void ApplyAlarmInputEvent(const EventStateChange& change);

}  // namespace orv

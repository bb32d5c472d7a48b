// The scheduled events runner: every active event of today's schedule is
// queued once in the minute its time names, as the device's own default
// alert. One pass per tick of timer 4 (10 s); the fired mark (RunState) of an
// event lives in the in-memory table only and is cleared by the first pass
// of any other minute, so the event fires again the next week, or again the
// same day when the clock is set back over its minute.
#pragma once

#include <string>

namespace orv {

// One pass over today's 500 entries.
void ScheduleStep();

// True when an event time has the form the schedule editor writes, "hh:nn AM"
// or "hh:nn PM" (hours 01..12), outer blanks aside.
bool IsScheduleTimeText(const std::string& text);

// Sets timer 4's step to ScheduleStep.
void InstallScheduleRunner();

}  // namespace orv

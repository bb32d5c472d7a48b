// The Hot-Standby Monitor port: on the standby server, any line with "!" from
// the master's link is a sign that the master is alive.
#pragma once

#include <functional>

#include "core/runtime.h"
#include "protocols/handlers.h"

namespace orv {

// The last time a line with "!" arrived on a Hot-Standby Monitor port; the
// hot-standby supervision compares it with its limits. Zero until the first.
extern TimePoint mMasterActivityDateTime;
// Called after each stamp; the hot-standby supervision sets it to take the
// sign of life into its own reckoning of the master's silence.
std::function<void()>& masterActivitySeenHook();

void ProcessHotStandbyMonitor(int portIndex);
ProtocolHandlerEntry HotStandbyMonitorEntry();

}  // namespace orv

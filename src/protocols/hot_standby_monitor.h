// The Hot-Standby Monitor port: on the standby server, any line with "!" from
// the master's link is a sign that the master is alive.
#pragma once

#include "core/runtime.h"
#include "protocols/handlers.h"

namespace orv {

// The last time a line with "!" arrived on a Hot-Standby Monitor port; the
// hot-standby supervision compares it with its limits. Zero until the first.
extern TimePoint mMasterActivityDateTime;

void ProcessHotStandbyMonitor(int portIndex);
ProtocolHandlerEntry HotStandbyMonitorEntry();

}  // namespace orv

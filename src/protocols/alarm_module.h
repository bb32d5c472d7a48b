// The Alarm Module port: state lines "AS", input number, state, "*" keep the
// port's picture of its alarm inputs (one state character per input).
#pragma once

#include "protocols/handlers.h"

namespace orv {

void ProcessAlarmModule(int portIndex);
ProtocolHandlerEntry AlarmModuleEntry();

}  // namespace orv

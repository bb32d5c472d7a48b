// Dukane nurse-call input: native page requests whose last word may select a
// preset message; every line is answered.
#pragma once

#include "protocols/handlers.h"

namespace orv {

void ProcessDukaneProtocol(int portIndex);
ProtocolHandlerEntry DukaneProtocolEntry();

}  // namespace orv

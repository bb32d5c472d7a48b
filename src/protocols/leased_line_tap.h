// TAP client on a line wired permanently to a paging terminal: one login,
// one block and one logoff for each queued leased-line page.
#pragma once

#include "protocols/handlers.h"

namespace orv {

void ProcessLeasedLineTAP(int portIndex);
ProtocolHandlerEntry LeasedLineTAPEntry();

}  // namespace orv

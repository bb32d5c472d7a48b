// COMP2: a computer link that sends a page as two lines, the device ID and then
// the text, optionally led by a three-byte header; in the output role each
// queued message leaves as the same two lines.
#pragma once

#include "protocols/handlers.h"

namespace orv {

void ProcessCOMP2(int portIndex);
ProtocolHandlerEntry COMP2Entry();

}  // namespace orv

// Wireless 900 (FA) receiver (protocol 7): one text line per transmission,
// CR-terminated, with a 16-bit transmitter number and a status digit.
#pragma once

#include <string>

#include "protocols/handlers.h"

namespace orv {

// The handler of the dispatch table (0-based port index).
void ProcessWireless900FA(int portIndex);
ProtocolHandlerEntry Wireless900FAEntry();
// One call on the port's received text (emptied); priority: the port's digit.
// The handler of the table yields to the message loop before it.
void HandleWireless900FA(int portIndex, std::string& rxLine, int priority);

}  // namespace orv

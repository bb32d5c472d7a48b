// Wireless receiver (protocol 8): CR-terminated long lines (30 characters or
// more: transmitter, event, locator and receiver with a byte-sum) handed to the
// wireless trigger events, and short lines (transmitter code, optional locator
// or "CA") whose calls and cancels the handler queues itself.
#pragma once

#include <string>

#include "protocols/handlers.h"

namespace orv {

void ProcessWirelessReceiver(int portIndex);
ProtocolHandlerEntry WirelessReceiverEntry();
void HandleWirelessReceiver(int portIndex, std::string& rxLine, int priority);

}  // namespace orv

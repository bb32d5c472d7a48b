// Wireless receiver (protocol 8): CR-terminated long lines (30 characters or
// more: transmitter, event, locator and receiver with a byte-sum) handed to the
// wireless trigger events, and short lines (transmitter code, optional locator
// or "CA") whose calls and cancels the handler queues itself.
#pragma once

#include <string>

namespace orv {

void ProcessWirelessReceiver(int portIndex);
void HandleWirelessReceiver(int portIndex, std::string& rxLine, int priority);

}  // namespace orv

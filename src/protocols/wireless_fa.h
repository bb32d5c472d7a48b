// Wireless 900 (FA) receiver (protocol 7): one text line per transmission,
// CR-terminated, with a 16-bit transmitter number and a status digit.
#pragma once

#include <string>

namespace orv {

// The handler of the dispatch table (0-based port index).
void ProcessWireless900FA(int portIndex);
// One call on the port's received text (emptied); priority: the port's digit.
void HandleWireless900FA(int portIndex, std::string& rxLine, int priority);

}  // namespace orv

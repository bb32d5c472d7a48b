// Sirens of American Signal driven through a serial card or RTU on an output
// port: each queued siren code becomes a 19-byte command frame for the
// siren's RTU address, sent up to three times until the card acknowledges it;
// a page those sends leave unacknowledged fails and is never sent again.
// Three sends that nothing answers make the RTU silent (equipment_state.h),
// told once; the next page's frame is the question that finds it answering.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "alerts/alert_codes.h"
#include "protocols/handlers.h"

namespace orv {

void ProcessAmericanSignal(int portIndex);
ProtocolHandlerEntry AmericanSignalEntry();

// The command frame for an RTU address 0..4095, its CRC included.
std::string AmericanSignalFrame(const SirenCode& code, int address);
// True when the received bytes hold the card's acknowledgement.
bool IsAmericanSignalAck(const std::string& received);
// "Command: " and the command's name, with the action or message number
// for the Strobe and Message commands.
std::string SirenCommandText(const SirenCode& code);

}  // namespace orv

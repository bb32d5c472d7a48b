// TAP client through a Hayes modem: dials the carrier's terminal for each
// queued Widearea page, logs in, sends the page as a TAP block (and further
// pages for the same number in the same call), then logs off and hangs up.
#pragma once

#include <string>

#include "protocols/handlers.h"

namespace orv {

void ProcessWideareaTAP(int portIndex);
ProtocolHandlerEntry WideareaTAPEntry();

// True for the numeric CONNECT result codes (the whole result, no leading zero).
bool IsModemConnectCode(const std::string& result);

}  // namespace orv

// The server's own line protocol on a serial port: page and status requests
// in the input role, page requests to attached equipment in the output role.
#pragma once

#include "protocols/handlers.h"

namespace orv {

void ProcessHarbeckProtocol(int portIndex);
ProtocolHandlerEntry HarbeckProtocolEntry();

// The status answer of the native and Dukane inputs: "*", the ID length, " V1.2".
std::string NativeStatusReply(int portIndex);

}  // namespace orv

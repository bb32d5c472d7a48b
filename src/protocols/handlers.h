// The protocol handlers of the serial ports, one table indexed by the port's
// ProtocolCode (0..18). Each handler lives in its own file of this folder and
// takes the 0-based index of its port (port number - 1); while it runs, the
// port's object is gCurrentCommPort and its input is the LineBuffer of the
// port's PortState (serial_ports.h). When a handler is called is decided by
// PollSerialPorts. An entry without a handler is read and framed, never called.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "records/code_tables.h"

namespace orv {

using ProtocolHandler = std::function<void(int portIndex)>;

constexpr int kProtocolCount = 19;  // ProtocolCode 0..18; 0 has no handler


struct ProtocolHandlerEntry {
  const char* name;         // the handler's name, for log entries
  ProtocolHandler handler;  // empty until the protocol is built
};
using ProtocolHandlerTable = std::array<ProtocolHandlerEntry, kProtocolCount>;

// The table in force. Tests may replace entries; ResetProtocolHandlers puts
// the built-in handlers back.
ProtocolHandlerTable& protocolHandlers();
void ResetProtocolHandlers();

// The handler of a protocol code; empty for 0, codes without a handler and
// codes out of range.
const ProtocolHandler& HandlerOf(int protocol);

}  // namespace orv

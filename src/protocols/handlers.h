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


// When a pass calls a protocol's handler.
enum class HandlerCall : uint8_t {
  kOnLine,     // input ports when LineBuffer holds the terminator; output ports on every pass
  kEveryPass,  // on every pass, whether or not anything arrived
  kSendStep,   // outbound carriers: before the read, on every pass; they read LineBuffer themselves
};
// Whether a call also waits for queue processing.
enum class QueueGate : uint8_t {
  kNone,
  kQueueOrExchange,  // only while QueueCheckEnabled() or the port's State is above 0
};

// One protocol: its handler and what sets it apart in the pass. Each
// protocol's file fills its entry with designated initialisers.
struct ProtocolHandlerEntry {
  const char* name = "";          // the handler's name, for log entries
  ProtocolHandler handler;        // empty until the protocol is built
  HandlerCall call = HandlerCall::kOnLine;
  QueueGate gate = QueueGate::kNone;
  bool readsWhenIdle = false;     // the read step runs with no byte waiting (the alarm module's NUL)
  bool dropsLeadingNul = false;   // one NUL at the start of RxBuffer is dropped before reading
  char dropFromLine = 0;          // one such character (not 0) at the start of LineBuffer is dropped before the call
  bool passesEveryByte = false;   // bytes reach LineBuffer as they come, line end or not
  bool takesUnframed = false;     // with the terminator "None", all read bytes reach LineBuffer
  // Output ports: while LineBuffer begins with one of these and holds no
  // terminator, the handler waits for the rest of the frame.
  const char* const* holdWhileOpen = nullptr;
  // Input the equipment sends on its own (an encoder's status frame, a
  // node's request to send): no answer of an exchange, so handled as always,
  // also while an answer may come late (line_input.h).
  bool (*unasked)(const std::string& input) = nullptr;
  // Called when the port's line is lost, before the page the protocol holds
  // goes back and its exchange starts from idle (EndPortExchange): lets go of
  // what the exchange holds beside the port (a voice page's sound).
  ProtocolHandler lineLost = {};
  // Ends the page in progress as failed, as the protocol ends its pages (its
  // words for the page, its archive), when the port's line was lost after
  // bytes that carry the page had reached the driver. Empty: the page fails
  // with the page fields of the port's state (QueueFile, DeviceID,
  // MessageText), as the carriers hold them.
  std::function<void(int portIndex, FailureReason reason, const std::string& why)> failPage = {};
};
using ProtocolHandlerTable = std::array<ProtocolHandlerEntry, kProtocolCount>;

// The table in force. Tests may replace entries; ResetProtocolHandlers puts
// the built-in handlers back.
ProtocolHandlerTable& protocolHandlers();
void ResetProtocolHandlers();

// The handler of a protocol code; empty for 0, codes without a handler and
// codes out of range.
const ProtocolHandler& HandlerOf(int protocol);
// Sets the port's LineCount and RetryCount to 0, and its Ticks too when
// resetTicks is set. Does nothing for a port index out of range.
void ResetPortCounters(int portIndex, bool resetTicks);

// The entry of a protocol code; the empty entry of code 0 for codes out of range.
const ProtocolHandlerEntry& EntryOf(int protocol);

}  // namespace orv

// The serial-port side of the wireless receivers and the alarm inputs: the
// handlers of the dispatch table over the port's PortState, and the alarm
// inputs of the ports as the follow-up reads them.
#include <string>

#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "protocols/equipment_state.h"
#include "protocols/local_tx.h"
#include "protocols/serial_ports.h"
#include "protocols/trigger_follow_up.h"
#include "protocols/wireless_es.h"
#include "protocols/wireless_fa.h"
#include "protocols/wireless_local_tx.h"
#include "protocols/wireless_receiver.h"
#include "records/tables.h"

namespace orv {

namespace {

bool SamePort(int i, const clsSerialCommAPI* port) {
  return i >= 0 && static_cast<size_t>(i) < gPortStates.size() && static_cast<size_t>(i) < gSerialPorts.size() &&
         static_cast<size_t>(i) < gCommPorts.size() && gCommPorts[static_cast<size_t>(i)].get() == port;
}

// Yields first, then hands the port's input to the handler. The handler works
// on its own copy: a start of the devices while it yields re-creates the port
// tables, and what is left over goes back only to the same port.
template <typename F>
void ServeInput(int portIndex, F&& handle) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gCommPorts.size()) return;
  const clsSerialCommAPI* port = gCommPorts[static_cast<size_t>(portIndex)].get();
  runtime().pumpEvents();
  if (!SamePort(portIndex, port)) return;
  PortState& st = gPortStates[static_cast<size_t>(portIndex)];
  std::string input = std::move(st.LineBuffer);
  st.LineBuffer.clear();
  int16_t state = st.State;
  int16_t ticks = st.Ticks;
  const int priority = static_cast<int>(vb::Val(gSerialPorts[static_cast<size_t>(portIndex)].Priority));
  handle(input, priority, state, ticks);
  if (!SamePort(portIndex, port)) return;
  PortState& after = gPortStates[static_cast<size_t>(portIndex)];
  after.LineBuffer = input + after.LineBuffer;
  after.State = state;
  if (ticks == 0) after.Ticks = 0;
}

// The encoder driver sits beside the receivers and hands its wireless frames
// over through its hook, set as soon as this file is part of the program and
// again after every reset of the shared state.
const StateWiring kLocalTXFrames([] { localTXWirelessFrameHandler() = HandleLocalTXWirelessFrame; });

}  // namespace

void ProcessWireless900FA(int portIndex) {
  ServeInput(portIndex, [&](std::string& in, int priority, int16_t&, int16_t&) {
    HandleWireless900FA(portIndex, in, priority);
  });
}

void ProcessWirelessReceiver(int portIndex) {
  ServeInput(portIndex, [&](std::string& in, int priority, int16_t&, int16_t&) {
    HandleWirelessReceiver(portIndex, in, priority);
  });
}

void ProcessWireless900ES(int portIndex) {
  ServeInput(portIndex, [&](std::string& in, int priority, int16_t& state, int16_t& ticks) {
    HandleWireless900ES(portIndex, in, priority, state, ticks);
  });
}

ProtocolHandlerEntry Wireless900FAEntry() { return {.name = "ProcessWireless900FA", .handler = ProcessWireless900FA}; }
ProtocolHandlerEntry WirelessReceiverEntry() {
  return {.name = "ProcessWirelessReceiver", .handler = ProcessWirelessReceiver};
}
ProtocolHandlerEntry Wireless900ESEntry() {
  return {.name = "ProcessWireless900ES",
          .handler = ProcessWireless900ES,
          .call = HandlerCall::kEveryPass,
          .readsWhenIdle = true,  // called on every pass, so an incomplete frame is given up in time
          .takesUnframed = true};
}

std::vector<AlarmInputPort> AlarmInputPorts() {
  std::vector<AlarmInputPort> ports;
  for (size_t i = 0; i < gPortStates.size(); ++i) {
    const PortState& st = gPortStates[i];
    // The states of a module that is silent, or not heard since its port
    // opened, are not current.
    if (!EquipmentAnswers(i, EquipmentPiece::kAlarmModule)) continue;
    ports.push_back({static_cast<int>(i), true, st.FirstAlarmPoint, st.AlarmPointCount, st.AlarmStates});
  }
  return ports;
}

}  // namespace orv

/*
 * Holds the table that leads from a port's protocol number to the entry and handler function
 * serving it. The table is built from the entries the protocol files supply, the first time
 * protocolHandlers() is called, and can be changed through the reference that call returns.
 * EntryOf and HandlerOf look numbers up in it and accept any number, while ResetProtocolHandlers
 * puts the built-in entries back. ResetPortCounters stands apart and works on a port's state, not
 * on the table.
 */
#include "protocols/handlers.h"

#include "core/server_state.h"
#include "protocols/alarm_module.h"
#include "protocols/american_signal.h"
#include "protocols/comp1.h"
#include "protocols/comp2.h"
#include "protocols/data_stream.h"
#include "protocols/device_supervision.h"
#include "protocols/dukane.h"
#include "protocols/hot_standby_monitor.h"
#include "protocols/leased_line_tap.h"
#include "protocols/local_tx.h"
#include "protocols/native.h"
#include "protocols/serial_ports.h"
#include "protocols/tap_terminal.h"
#include "protocols/tnpp.h"
#include "protocols/widearea_tap.h"
#include "protocols/wireless_es.h"
#include "protocols/wireless_fa.h"
#include "protocols/wireless_receiver.h"

namespace orv {

namespace {

// The built-in handlers. Each protocol's file declares its entry in its
// header; the protocols not built yet carry only what the pass needs of them.
ProtocolHandlerTable BuiltInHandlers() {
  // The position is the protocol number, so an entry put in the middle would shift every later
  // protocol to a wrong handler. Slot 0 stays empty because EntryOf falls back on it.
  return {{
      {},                                                    // 0 None
      TAPInputEntry(),                                       // 1 TAP
      HarbeckProtocolEntry(),                                // 2 Harbeck
      DataStreamEntry(),                                     // 3 Data Stream Analyzer
      WideareaTAPEntry(),                                    // 4 Widearea
      LeasedLineTAPEntry(),                                  // 5 Leased Line
      DukaneProtocolEntry(),                                 // 6 Dukane
      Wireless900FAEntry(),                                  // 7 Wireless 900 (FA)
      WirelessReceiverEntry(),                               // 8 Wireless
      COMP1Entry(),                                          // 9 COMP1
      COMP2Entry(),                                          // 10 COMP2
      TAPCareComEntry(),                                     // 11 TAP-CareCom
      HotStandbyMonitorEntry(),                              // 12 Hot-Standby Monitor
      LocalTXEntry(),                                        // 13 Local TX
      TNPPEntry(),                                           // 14 TNPP
      AlarmModuleEntry(),                                    // 15 Alarm Module
      DeviceSupervisionEntry(),                              // 16 Device Supervision
      AmericanSignalEntry(),                                 // 17 American Signal
      Wireless900ESEntry(),                                  // 18 Wireless 900 (ES)
  }};
}

}  // namespace

// A static inside the function is built on first use, so code running during start-up can call
// this without depending on the order in which files are initialized.
ProtocolHandlerTable& protocolHandlers() {
  static ProtocolHandlerTable table = BuiltInHandlers();
  return table;
}

// Assigns over the existing table, so references from protocolHandlers() stay valid and see the
// built-in entries.
void ResetProtocolHandlers() { protocolHandlers() = BuiltInHandlers(); }

namespace {
// Exists for its constructor, which is handed the reset function at start-up.
const StateReset kHandlersReset(ResetProtocolHandlers);
}  // namespace

// An index without a port is ignored. Ticks goes on counting unless resetTicks is set, so the line
// and retry counts can start over alone.
void ResetPortCounters(int portIndex, bool resetTicks) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gPortStates.size()) return;
  PortState& st = gPortStates[static_cast<size_t>(portIndex)];
  st.LineCount = 0;
  st.RetryCount = 0;
  if (resetTicks) st.Ticks = 0;
}

// Zero, negative and too large numbers all get the empty entry of slot 0, so the reference is
// always valid.
const ProtocolHandlerEntry& EntryOf(int protocol) {
  if (protocol <= 0 || protocol >= kProtocolCount) return protocolHandlers()[0];
  return protocolHandlers()[static_cast<size_t>(protocol)];
}

// Out-of-range numbers get an empty handler, static so that the reference outlives the call; check
// for a handler before calling it.
const ProtocolHandler& HandlerOf(int protocol) {
  static const ProtocolHandler none;
  if (protocol <= 0 || protocol >= kProtocolCount) return none;
  return protocolHandlers()[static_cast<size_t>(protocol)].handler;
}

}  // namespace orv

#include "protocols/handlers.h"

#include "protocols/alarm_module.h"
#include "protocols/comp1.h"
#include "protocols/comp2.h"
#include "protocols/data_stream.h"
#include "protocols/device_supervision.h"
#include "protocols/dukane.h"
#include "protocols/hot_standby_monitor.h"
#include "protocols/native.h"

namespace orv {

namespace {
// The built-in handlers. Each protocol's file declares its handler in its
// header and enters it here when it is built.
ProtocolHandlerTable BuiltInHandlers() {
  return {{
      {"", {}},                          // 0 None
      {"ProcessTAPInput", {}},           // 1 TAP
      HarbeckProtocolEntry(),    // 2 Harbeck
      DataStreamEntry(),         // 3 Data Stream Analyzer
      {"ProcessWideareaTAP", {}},        // 4 Widearea
      {"ProcessLeasedLineTAP", {}},      // 5 Leased Line
      DukaneProtocolEntry(),     // 6 Dukane
      {"ProcessWireless900FA", {}},      // 7 Wireless 900 (FA)
      {"ProcessWirelessReceiver", {}},   // 8 Wireless
      COMP1Entry(),              // 9 COMP1
      COMP2Entry(),              // 10 COMP2
      {"ProcessTAPCareCom", {}},         // 11 TAP-CareCom
      HotStandbyMonitorEntry(),  // 12 Hot-Standby Monitor
      {"ProcessLocalTX", {}},            // 13 Local TX
      {"ProcessTNPP", {}},               // 14 TNPP
      AlarmModuleEntry(),        // 15 Alarm Module
      DeviceSupervisionEntry(),  // 16 Device Supervision
      {"ProcessAmericanSignal", {}},     // 17 American Signal
      {"ProcessWireless900ES", {}},      // 18 Wireless 900 (ES)
  }};
}
}  // namespace

ProtocolHandlerTable& protocolHandlers() {
  static ProtocolHandlerTable table = BuiltInHandlers();
  return table;
}

void ResetProtocolHandlers() { protocolHandlers() = BuiltInHandlers(); }

const ProtocolHandler& HandlerOf(int protocol) {
  static const ProtocolHandler none;
  if (protocol <= 0 || protocol >= kProtocolCount) return none;
  return protocolHandlers()[static_cast<size_t>(protocol)].handler;
}

}  // namespace orv

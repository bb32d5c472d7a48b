#include "protocols/handlers.h"

namespace orv {

namespace {
// The built-in handlers. Each protocol's file declares its handler in its
// header and enters it here when it is built.
ProtocolHandlerTable BuiltInHandlers() {
  return {{
      {"", {}},                          // 0 None
      {"ProcessTAPInput", {}},           // 1 TAP
      {"ProcessHarbeckProtocol", {}},    // 2 Harbeck
      {"ProcessDataStream", {}},         // 3 Data Stream Analyzer
      {"ProcessWideareaTAP", {}},        // 4 Widearea
      {"ProcessLeasedLineTAP", {}},      // 5 Leased Line
      {"ProcessDukaneProtocol", {}},     // 6 Dukane
      {"ProcessWireless900FA", {}},      // 7 Wireless 900 (FA)
      {"ProcessWirelessReceiver", {}},   // 8 Wireless
      {"ProcessCOMP1", {}},              // 9 COMP1
      {"ProcessCOMP2", {}},              // 10 COMP2
      {"ProcessTAPCareCom", {}},         // 11 TAP-CareCom
      {"ProcessHotStandbyMonitor", {}},  // 12 Hot-Standby Monitor
      {"ProcessLocalTX", {}},            // 13 Local TX
      {"ProcessTNPP", {}},               // 14 TNPP
      {"ProcessAlarmModule", {}},        // 15 Alarm Module
      {"ProcessDeviceSupervision", {}},  // 16 Device Supervision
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

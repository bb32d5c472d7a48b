#include "protocols/serial_ports.h"

#include <exception>

#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/timers.h"
#include "core/vb.h"
#include "protocols/alarm_input_events.h"
#include "protocols/handlers.h"
#include "protocols/serial_probes.h"
#include "records/code_tables.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

std::vector<PortState> gPortStates;
std::vector<std::unique_ptr<clsSerialCommAPI>> gCommPorts;
clsSerialCommAPI* gCurrentCommPort = nullptr;

namespace {

// Releasing the port objects closes any port still open.
const StateReset kReset([] {
  gCurrentCommPort = nullptr;
  gCommPorts.clear();
  gPortStates.clear();
});

const char kCR = '\r';
const std::string kNoTerminator = "None";
const std::string kDefaultSettings = "9600,N,8,1";

int16_t Code(const std::string& field) {
  double v = vb::Val(field);
  if (v < -32768 || v > 32767) return 0;
  return static_cast<int16_t>(v);
}

bool IsOutputPort(const PortSettingsRecord& port) { return Code(port.CommType) == 2; }

void ClearRxBuffer(int portNumber) {
  if (portNumber >= 1 && static_cast<size_t>(portNumber) <= gPortStates.size())
    gPortStates[static_cast<size_t>(portNumber) - 1].RxBuffer.clear();
}

// Replaces the port object at i; the old one closes as it goes, before any new opening.
void ReleasePortObject(size_t i) {
  if (gCurrentCommPort == gCommPorts[i].get()) gCurrentCommPort = nullptr;
  gCommPorts[i].reset();
}

void ShowOpenFailure(int portNumber) {
  std::string text = "COM " + std::to_string(portNumber) + " can not be opened.";
  ShowMessage(text, 0, 0, kIconCritical);
}

void RunHandler(const ProtocolHandlerEntry& entry, size_t i) {
  if (entry.handler) entry.handler(static_cast<int>(i));
}

// The gate of a call: queue processing on, or an exchange to finish.
bool GateOpen(const ProtocolHandlerEntry& entry, const PortState& st) {
  return entry.gate == QueueGate::kNone || gQueueCheckEnabled || st.State > 0;
}

bool HoldsOpenFrame(const ProtocolHandlerEntry& entry, const std::string& line) {
  if (!entry.holdWhileOpen) return false;
  for (const char* const* p = entry.holdWhileOpen; *p; ++p)
    if (line.rfind(*p, 0) == 0) return true;
  return false;
}

// The line handed to a handler, for the log entry of a failing pass.
std::string gLineHandedOver;
bool gHandlerRunning = false;
const StateReset kPassReset([] {
  gLineHandedOver.clear();
  gHandlerRunning = false;
});

// The input of a port whose pass failed: a handler takes its line out before
// it parses it, so a failure inside it shows the line as handed over.
std::string FailedInput(size_t i) {
  std::string input = gHandlerRunning ? gLineHandedOver
                                      : (i < gPortStates.size() ? gPortStates[i].LineBuffer : std::string());
  gHandlerRunning = false;
  return input;
}

// The port at i is still the one being served (a yield may have re-created the tables).
bool StillServing(size_t i, const clsSerialCommAPI* port) {
  return i < gSerialPorts.size() && i < gPortStates.size() && i < gCommPorts.size() && gCommPorts[i].get() == port;
}

void DiscardOverlong(std::string& buffer, size_t i, const char* what) {
  if (buffer.size() < kMaxPortInput) return;
  LogError("Serial port " + std::to_string(i + 1) + ": " + std::to_string(buffer.size()) + " characters of " + what +
               " without a line end were discarded.",
           "ID151", false);
  buffer.clear();
}

// Steps 2 to 9 of a pass for one served port. What sets a protocol apart is
// in its entry of the handler table.
void ServePort(size_t i) {
  clsSerialCommAPI* port = i < gCommPorts.size() ? gCommPorts[i].get() : nullptr;
  gCurrentCommPort = port;
  if (!port || i >= gPortStates.size()) return;
  const ProtocolHandlerEntry& entry = EntryOf(PortProtocol(gSerialPorts[i]));

  // Outbound carriers run on every pass, whatever arrived.
  if (port->PortOpen() && entry.call == HandlerCall::kSendStep) {
    if (GateOpen(entry, gPortStates[i])) RunHandler(entry, i);
    if (!StillServing(i, port)) return;
    gCurrentCommPort = port;
  }
  if (!port->PortOpen()) return;

  long waiting = port->InBufferCount();
  PortState& st = gPortStates[i];
  // Lending to the serial port editor: granted only while nothing is in
  // flight. Decided before the idle input ports are passed over, so that an
  // input port can be lent too.
  if (st.State == 0 && st.RxBuffer.empty() && waiting <= 0 && st.PortAccessState == 1) st.PortAccessState = 2;
  if (st.PortAccessState == 2) return;

  const bool output = IsOutputPort(gSerialPorts[i]);
  if (!output && !entry.readsWhenIdle && waiting <= 0) return;

  if (entry.dropsLeadingNul && !st.RxBuffer.empty() && st.RxBuffer[0] == '\0') st.RxBuffer.erase(0, 1);

  const bool framed = !st.Terminator.empty() && st.Terminator != kNoTerminator;
  bool found = false;
  while (waiting > 0 && !found) {
    std::string byte = port->InputData(1);
    if (byte.empty()) break;  // counted but not readable (hung up): try again next pass
    st.RxBuffer += byte;
    if (framed) {
      size_t p = st.RxBuffer.find(st.Terminator);
      if (p != std::string::npos) {
        size_t end = p + st.Terminator.size();
        st.LineBuffer.append(st.RxBuffer, 0, end);
        st.RxBuffer.erase(0, end);
        if (st.Terminator.size() == 1 && st.Terminator[0] == kCR) {
          if (st.LineCount >= 1000) st.LineCount = 0;
          ++st.LineCount;
        }
        found = true;
        break;
      }
    }
    // The TAP client reads its dialogue as it comes, prompts without a line end included.
    if (entry.passesEveryByte) {
      st.LineBuffer += st.RxBuffer;
      st.RxBuffer.clear();
    }
    waiting = port->InBufferCount();
  }

  if (st.Terminator == kNoTerminator && entry.takesUnframed) {
    st.LineBuffer += st.RxBuffer;
    st.RxBuffer.clear();
  }
  DiscardOverlong(st.RxBuffer, i, "input");
  DiscardOverlong(st.LineBuffer, i, "unhandled lines");
  runtime().pumpEvents();
  if (!StillServing(i, port)) return;
  gCurrentCommPort = port;

  PortState& now = gPortStates[i];
  if (entry.call == HandlerCall::kSendStep || !GateOpen(entry, now)) return;
  const bool hasLine = framed && now.LineBuffer.find(now.Terminator) != std::string::npos;
  bool run = hasLine || entry.call == HandlerCall::kEveryPass || output;
  if (output && HoldsOpenFrame(entry, now.LineBuffer)) run = hasLine;
  if (!run) return;
  if (entry.dropFromLine != 0 && !now.LineBuffer.empty() && now.LineBuffer[0] == entry.dropFromLine)
    now.LineBuffer.erase(0, 1);
  gLineHandedOver = now.LineBuffer;
  gHandlerRunning = true;
  RunHandler(entry, i);
  gHandlerRunning = false;
}

std::string ErrorText(const std::exception& e) {
  if (auto* vbe = dynamic_cast<const vb::VbException*>(&e)) return vbe->error.text();
  return std::string("Err #:5 - ") + e.what();
}

}  // namespace

int PortProtocol(const PortSettingsRecord& port) { return Code(port.Protocol); }

std::string PortSettingsText(const PortSettingsRecord& port) {
  return GetSpeedName(Code(port.Speed)) + "," + GetParityName(Code(port.Parity), true) + "," +
         GetDataBitsName(Code(port.DataBits)) + "," + GetStopBitsName(Code(port.StopBits));
}

const PortState* MasterEncoderPort() {
  for (size_t i = 0; i < gSerialPorts.size() && i < gPortStates.size(); ++i)
    if (PortProtocol(gSerialPorts[i]) == kProtocolLocalTx) return &gPortStates[i];
  return nullptr;
}

void SizeSerialPortTables() {
  const size_t n = static_cast<size_t>(gMaxSerialPorts > 0 ? gMaxSerialPorts : 0);
  for (size_t i = 0; i < gCommPorts.size(); ++i) ReleasePortObject(i);
  gCommPorts.clear();
  gCommPorts.resize(n);
  gPortStates.assign(n, PortState{});
  gCurrentCommPort = nullptr;
}

void InstallSerialPortHooks() {
  recordLoaderHooks().initPortRuntime = [](size_t index, const std::string& terminator) {
    if (index >= gPortStates.size()) gPortStates.resize(index + 1);
    PortState& st = gPortStates[index];
    st.LineBuffer.clear();
    st.PendingLine.clear();
    st.Terminator = terminator;
  };
  timerHooks().advancePortTicks = [] {
    for (PortState& st : gPortStates) AdvanceTick16(st.Ticks);
  };
  timerHooks().pollSerialPorts = [] { PollSerialPorts(); };
  eventStateHooks().applyToPorts = ApplyAlarmInputEvent;
}

bool OpenSerialPort(clsSerialCommAPI& port, int16_t portNumber, const std::string& settings) {
  try {
    if (port.PortOpen()) port.PortOpen(false);
    port.CommPort(portNumber);
    port.Settings(vb::Trim(settings).empty() ? kDefaultSettings : settings);
    port.InBufferCount(0);
    ClearRxBuffer(portNumber);
    if (!port.PortOpen()) {
      port.InBufferCount(0);
      ClearRxBuffer(portNumber);
      port.OutBufferCount(0);
      port.PortOpen(true);
    }
    // A port that did not open is reported to the caller, not taken for open.
    return port.PortOpen();
  } catch (const std::exception& e) {
    LogError(ErrorText(e), "ID68");
    ShowOpenFailure(portNumber);
    return false;
  }
}

bool OpenProgrammerPort(clsSerialCommAPI& control, int16_t portNumber, const std::string& settings) {
  try {
    if (control.PortOpen()) control.PortOpen(false);
    control.CommPort(portNumber);
    control.Settings(vb::Trim(settings).empty() ? kDefaultSettings : settings);
    control.InBufferCount(0);
    if (control.PortOpen()) return true;
    control.InBufferCount(0);
    ClearRxBuffer(portNumber);
    control.OutBufferCount(0);
    control.PortOpen(true);
    return control.PortOpen();
  } catch (const std::exception& e) {
    LogError(ErrorText(e), "ID68");
    ShowOpenFailure(portNumber);
    return false;
  }
}

void OpenSerialPorts(bool standbyOnly) {
  const size_t n = gSerialPorts.size();
  if (gCommPorts.size() < n) gCommPorts.resize(n);
  if (gPortStates.size() < n) gPortStates.resize(n);
  for (size_t i = 0; i < gSerialPorts.size() && i < gCommPorts.size(); ++i) {
    // A failure on one port is logged and the others still open.
    try {
      ReleasePortObject(i);
      gCommPorts[i] = std::make_unique<clsSerialCommAPI>();
      const PortSettingsRecord cfg = gSerialPorts[i];
      const int protocol = PortProtocol(cfg);
      if (protocol == kProtocolNone) continue;
      clsSerialCommAPI& port = *gCommPorts[i];
      const int16_t portNumber = Code(cfg.PortNo);
      if (!OpenSerialPort(port, portNumber, PortSettingsText(cfg))) {
        std::string text = "Unable to open serial port " + std::to_string(i + 1) + ".";
        std::string reason = port.LastError();
        ShowMessage(text, 0, 0, kIconCritical, "", "", false, true, 5000);
        LogError(reason.empty() ? text : text + " (" + reason + ")", "ID70", false);
        continue;
      }
      const int idx = static_cast<int>(i);
      switch (protocol) {
        case kProtocolWidearea: CheckModem(idx, true); break;
        case kProtocolWireless900FA: DetectWirelessReceiverFA(idx, true); break;
        case kProtocolWireless900ES: DetectWirelessReceiverES(idx, true); break;
        case kProtocolLocalTx: DetectSerialTX(idx, true); break;
        default: break;
      }
      if ((protocol == kProtocolLocalTx || protocol == kProtocolAlarmModule) && i < gCommPorts.size() &&
          gCommPorts[i] && gCommPorts[i]->PortOpen() && cfg.AlarmCount > 0)
        DetectAlarmModule(idx, cfg.AlarmStart, true);
      if (standbyOnly && protocol != kProtocolHotStandby && i < gCommPorts.size() && gCommPorts[i])
        gCommPorts[i]->PortOpen(false);
    } catch (const std::exception& e) {
      LogError(ErrorText(e) + ", COM:" + std::to_string(i), "ID70");
    }
  }
}

void CloseSerialPorts() {
  for (size_t i = 0; i < gCommPorts.size(); ++i) {
    if (!gCommPorts[i]) continue;
    if (gCommPorts[i]->PortOpen()) gCommPorts[i]->PortOpen(false);
    ReleasePortObject(i);
  }
  gCurrentCommPort = nullptr;
}

void PollSerialPorts() {
  for (size_t i = 0; i < gSerialPorts.size(); ++i) {
    try {
      if (gIsMasterServer || PortProtocol(gSerialPorts[i]) == kProtocolHotStandby) ServePort(i);
    } catch (const std::exception& e) {
      std::string input = FailedInput(i);
      LogError(ErrorText(e) + ", COM:" + std::to_string(i) + ", ProcessedInput:" + input, "ID151");
      // The failing input is in the log; dropping it keeps one bad line from
      // failing the port on every pass, and the ports after it are still served.
      if (i < gPortStates.size()) gPortStates[i].LineBuffer.clear();
    } catch (...) {
      std::string input = FailedInput(i);
      LogError("Err #:5 - Invalid procedure call, COM:" + std::to_string(i) + ", ProcessedInput:" + input, "ID151");
      if (i < gPortStates.size()) gPortStates[i].LineBuffer.clear();
    }
    runtime().pumpEvents();
  }
}

}  // namespace orv

#include "protocols/serial_ports.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "core/globals.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/timers.h"
#include "core/vb.h"
#include "monitor/event_report.h"
#include "protocols/alarm_input_events.h"
#include "protocols/handlers.h"
#include "protocols/input_log.h"
#include "protocols/line_input.h"
#include "protocols/serial_probes.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_sweep.h"
#include "records/code_tables.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

std::vector<PortState> gPortStates;
std::vector<std::unique_ptr<clsSerialCommAPI>> gCommPorts;
clsSerialCommAPI* gCurrentCommPort = nullptr;

namespace {

// The earliest time a port that is not open is due to be tried again; the
// largest time point while none is.
SteadyTimePoint gNextPortRetry = SteadyTimePoint::max();

// Releasing the port objects closes any port still open.
const StateReset kSerialPortsReset([] {
  gCurrentCommPort = nullptr;
  gCommPorts.clear();
  gPortStates.clear();
  gNextPortRetry = SteadyTimePoint::max();
});

const char kCR = '\r';
// How much of discarded input a log entry shows.
constexpr size_t kLoggedStart = 60;
const std::string kNoTerminator = "None";
const std::string kDefaultSettings = "9600,N,8,1";

int16_t Code(const std::string& field) {
  double v = vb::Val(field);
  if (v < -32768 || v > 32767) return 0;
  return static_cast<int16_t>(v);
}

bool IsOutputPort(const PortSettingsRecord& port) { return Code(port.CommType) == 2; }

void ClearRxBuffer(int portNumber) {
  if (portNumber < 1 || static_cast<size_t>(portNumber) > gPortStates.size()) return;
  PortState& st = gPortStates[static_cast<size_t>(portNumber) - 1];
  st.RxBuffer.clear();
  st.RxScanned = 0;
  st.OverlongLength = 0;
  st.OverlongStart.clear();
}

// Replaces the port object at i; the old one closes as it goes, before any new opening.
void ReleasePortObject(size_t i) {
  if (gCurrentCommPort == gCommPorts[i].get()) gCurrentCommPort = nullptr;
  gCommPorts[i].reset();
}

// Error 8005: the port is held by another program.
constexpr int kPortAlreadyOpen = 8005;

// later: the opening may run inside a timer's pass (a retry, a take-over),
// so the message is told from the top of the loop.
void ShowOpenFailure(int portNumber, int error = 0, bool later = false) {
  MessageRequest r;
  r.prompt = error == kPortAlreadyOpen
                 ? "COM " + std::to_string(portNumber) +
                       " is already open. Make sure that no other applicatios are using this serial port. "
                 : "COM " + std::to_string(portNumber) + " can not be opened.";
  r.icon = kIconCritical;
  if (later) runtime().showNoticeLater(r);
  else ShowMessage(r);
}

}  // namespace

void TellPortNotice(const std::string& text, int icon) {
  MessageRequest r;
  r.prompt = text;
  r.icon = icon;
  r.timeOutOn = true;
  r.timeOutMs = 5000;
  runtime().showNoticeLater(r);
}

namespace {

void RunHandler(const ProtocolHandlerEntry& entry, size_t i) {
  if (entry.handler) entry.handler(static_cast<int>(i));
}

// The gate of a call: queue processing on, or an exchange to finish.
bool GateOpen(const ProtocolHandlerEntry& entry, const PortState& st) {
  return entry.gate == QueueGate::kNone || QueueCheckEnabled() || st.State > 0;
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

std::string ComPortName(size_t i) { return "Com Port " + std::to_string(i + 1); }

// The monitors' row of a port that is not open.
std::string NotOpenLine(const std::string& why) { return "Not open: " + why; }

// Port i is not open, why says why after its device: logged and shown once
// per cause (a retry that fails for another cause tells the new one), and
// tried again kPortRetryInterval after triedAt, the moment of the try that
// ended so (the opening, whose probe of the equipment has run since), so
// that the tries are kPortRetryInterval apart as told. A port that is not
// open has no equipment to be silent: its pages wait as the pages of a port
// that is not open.
void EnterNotOpen(size_t i, const std::string& why, SteadyTimePoint triedAt) {
  PortState& st = gPortStates[i];
  st.NextOpenTry = triedAt + kPortRetryInterval;
  gNextPortRetry = std::min(gNextPortRetry, st.NextOpenTry);
  ForgetEquipment(i);
  if (st.NotOpenWhy == why) return;
  st.NotOpenWhy = why;
  LogError(ComPortName(i) + " is not open: " + why + ". It is tried again every " +
               std::to_string(kPortRetryInterval.count()) + " seconds.",
           "COM", false);
  ShowPortLine(static_cast<int>(i), NotOpenLine(why));
}

// Port i opened: when it was not open, that is logged and shown once.
void LeaveNotOpen(size_t i, const clsSerialCommAPI& port) {
  PortState& st = gPortStates[i];
  if (st.NotOpenWhy.empty()) return;
  st.NotOpenWhy.clear();
  LogError(ComPortName(i) + " is open again: " + port.DevicePath() + ".", "COM", false);
  ShowPortLine(static_cast<int>(i), "Open again");
}

// Whether bytes that carry the page the protocol of port i holds had
// reached the driver of its port (WritePageBytes).
bool PageBytesLeft(size_t i, const clsSerialCommAPI& port) {
  const PortState& st = gPortStates[i];
  return PageBytesWritten(st) && port.HandedFrom(*st.PageBytesAt);
}

// The page the protocol of port i holds fails (TX N/A) with why: as the
// protocol ends its pages, or from the page fields of the port's state.
void FailPageOfPort(size_t i, const ProtocolHandlerEntry& entry, const std::string& why) {
  if (entry.failPage) return entry.failPage(static_cast<int>(i), FailureReason::kTxNA, why);
  const PortState& st = gPortStates[i];
  FailPortPage(static_cast<int>(i), st.QueueFile, st.DeviceID, st.MessageText, FailureReason::kTxNA, why);
}

// When the line of the open port at i is lost, the port is closed and not
// open, and the protocol starts from idle when the port opens again. A page
// some of whose bytes had reached the driver fails at once (the equipment
// may hold part of it): the page whose bytes the driver held (the port
// object's writes), and the page the protocol held once bytes that carry it
// had gone (a carrier's block or packet, the encoder's page command, not
// the exchange's handshake). The other pages go back to wait for the port.
// cause: why, after the port's device.
void LosePort(size_t i, clsSerialCommAPI* port, const std::string& cause) {
  // Asked before the port closes.
  const bool pageLeft = PageBytesLeft(i, *port);
  EnterNotOpen(i, cause, runtime().steadyNow());
  port->PortOpen(false);
  if (!StillServing(i, port)) return;
  const ProtocolHandlerEntry& entry = EntryOf(PortProtocol(gSerialPorts[i]));
  if (entry.lineLost) entry.lineLost(static_cast<int>(i));
  if (!StillServing(i, port)) return;
  // (A page the protocol has ended meanwhile is in no output's hands.)
  if (pageLeft && IsPageInHand(gPortStates[i].QueueFile)) {
    FailPageOfPort(i, entry, PageBytesLostWhy(cause));
    if (!StillServing(i, port)) return;
  }
  EndPortExchange(i);
}

// The line of the open port at i is lost (LosePort). True when it was.
bool LineWasLost(size_t i, clsSerialCommAPI* port) {
  if (!StillServing(i, port) || !port->PortOpen() || port->LineLost().empty()) return false;
  LosePort(i, port, port->DevicePath() + ": " + port->LineLost());
  return true;
}

// The equipment of the open port at i, without which the port serves
// nothing (a Widearea modem), fell silent: the port is lost as when its
// line is, not open with that cause as when its equipment is silent at its
// opening, and opened and probed again every kPortRetryInterval. True when
// it was.
bool EquipmentWasLost(size_t i, clsSerialCommAPI* port) {
  if (!StillServing(i, port) || !port->PortOpen() || !EquipmentSilent(i, EquipmentPiece::kMain)) return false;
  const std::optional<EquipmentProbe> probe = ProbeOfPort(gSerialPorts[i]);
  if (!probe || !ServesOnlyWithEquipment(PortProtocol(gSerialPorts[i]))) return false;
  LosePort(i, port, port->DevicePath() + ": " + probe->SilenceCause());
  return true;
}

// The probe of port i's equipment ended: what it found is stored, and fed to
// the state of the piece it asked. A port that serves nothing without the
// equipment, when none answered, is closed and not open with that cause
// (tried again as any port not open); any other port (an encoder's without
// its alarm module) serves, its module silent until a probe finds it: the
// notice of the module's probe tells that once, when the module was not
// silent already. The port, when it was not open, is open again. What a
// probe asked again kept of the port's input goes back to the port.
void EndProbe(size_t i, const ProbeSteps& run) {
  clsSerialCommAPI& port = *gCommPorts[i];
  PortState& st = gPortStates[i];
  st.RxBuffer += run.kept;
  if (!run.probe) {
    ForgetEquipment(i, EquipmentPiece::kAlarmModule);  // no module to ask
    return LeaveNotOpen(i, port);
  }
  const EquipmentProbe& probe = *run.probe;
  probe.Store(static_cast<int>(i), run.alarmStart);
  if (!probe.Found() && ServesOnlyWithEquipment(run.protocol)) {
    EnterNotOpen(i, port.DevicePath() + ": " + probe.SilenceCause(), run.startedAt);
    port.PortOpen(false);
    return;
  }
  const EquipmentPiece piece = probe.AsksModule() ? EquipmentPiece::kAlarmModule : EquipmentPiece::kMain;
  if (probe.Found())
    EquipmentAnswered(i, piece);
  else if (EquipmentUnanswered(i, piece, true, run.startedAt) && probe.AsksModule())
    TellPortNotice(probe.SilenceMessage(port.CommPort()), kIconExclamation);
  LeaveNotOpen(i, port);
}

// The answer to each query of an encoder's detection is waited for this
// long (60 ticks of 50 ms).
constexpr std::chrono::milliseconds kDetectionWait{60 * 50};

// The lines of what arrived that the encoder sent in answer to a probe's
// queries ("?99"): what is left is the port's own input.
std::string WithoutEncoderAnswers(const std::string& arrived) {
  std::string left;
  for (size_t at = 0; at < arrived.size();) {
    const size_t cr = arrived.find('\r', at);
    const size_t end = cr == std::string::npos ? arrived.size() : cr + 1;
    if (arrived.compare(at, 3, "?99") != 0) left.append(arrived, at, end - at);
    at = end;
  }
  return left;
}

// Whether what arrived holds a line the encoder sent in answer to a CR ("?99").
bool HasEncoderAnswer(const std::string& arrived) {
  return WithoutEncoderAnswers(arrived).size() != arrived.size();
}

// One step of the probe port i runs: the query of the encoder's detection
// or of the equipment's probe is sent, or what arrived of its answer taken,
// ending the query when the answer is whole or its time has run out. The
// next query goes on the next pass. The detection, once done, tells what it
// found; the port's probing ends with the last query.
void ProbeStep(size_t i, clsSerialCommAPI& port) {
  ProbeSteps& run = *gPortStates[i].Probing;
  const bool detecting = run.detection && !run.detection->Done();
  if (!run.sentAt) {
    // A module asked again while its port serves leaves the port's input as
    // it is; an encoder's detection reads its answers from an empty input,
    // as at the opening.
    if (!run.again || detecting) {
      port.InBufferCount(0);
      ClearRxBuffer(static_cast<int>(i) + 1);
    }
    port.OutputData(detecting ? run.detection->Query() : run.probe->Query());
    run.answer.clear();
    run.sentAt = runtime().steadyNow();
    LineWasLost(i, &port);
    return;
  }
  const auto whole = [&] { return detecting ? run.detection->AnswerWhole(run.answer) : run.probe->AnswerWhole(run.answer); };
  for (long waiting = port.InBufferCount(); waiting > 0 && !whole(); --waiting) {
    const std::string byte = port.InputData(1);
    if (byte.empty()) break;
    if (detecting || run.probe->Accepts(run.answer, byte[0])) run.answer += byte;
  }
  if (LineWasLost(i, &port)) return;
  const std::chrono::milliseconds wait =
      detecting ? kDetectionWait : std::chrono::milliseconds(50 * run.probe->Ticks());
  if (!whole() && runtime().steadyNow() - *run.sentAt <= wait) return;
  run.sentAt.reset();
  if (detecting) {
    run.detection->TakeAnswer(run.answer);
    // Its messages are told from the top of the loop.
    if (run.detection->Done())
      run.detection->Finish(static_cast<int>(i), run.again ? std::nullopt : std::optional(run.startedAt));
  } else {
    if (run.again) {
      // What came before the module's answer (its last line) is the port's.
      const std::string& a = run.answer;
      const size_t before = a.size() >= 2 && whole() ? a.rfind('\r', a.size() - 2) : a.size() - 1;
      run.kept += WithoutEncoderAnswers(a.substr(0, before == std::string::npos ? 0 : before + 1));
    }
    // On an encoder's port the module's CR reaches the encoder too: its
    // "?99" is the encoder's answer, which ends its silence as any does.
    if (run.protocol == kProtocolLocalTx && HasEncoderAnswer(run.answer)) EncoderAnswered(i);
    run.probe->TakeAnswer(run.answer);
  }
  if ((run.detection && !run.detection->Done()) || (run.probe && !run.probe->Done())) return;
  const ProbeSteps ended = std::move(run);
  gPortStates[i].Probing.reset();
  EndProbe(i, ended);
}

// Whether port i's equipment is to be asked now, and the open port is idle
// (no exchange, no page, no input waiting, not lent): its encoder's
// detection and its probe as at the opening, asked for by its driver
// (ProbeEquipmentAgain: an encoder that answers after silence, the encoder's
// detection now and then); a silent alarm module due to be asked again; or
// a window's check of the module (ModuleCheckFrom). The probe is then set to
// run as steps of the port's exchange, as at the port's opening, whatever
// the encoder's model. A port whose entry no longer has alarm points has no
// module to ask again.
bool AskEquipmentAgain(size_t i, clsSerialCommAPI& port) {
  PortState& st = gPortStates[i];
  const bool whole = st.ProbeAgain;
  const bool check = st.ModuleCheckFrom.has_value();
  if (!whole && !check && !EquipmentAskDue(i, EquipmentPiece::kAlarmModule)) return false;
  const PortSettingsRecord& cfg = gSerialPorts[i];
  const int protocol = PortProtocol(cfg);
  std::optional<EncoderDetection> detection;
  if (whole && protocol == kProtocolLocalTx) detection.emplace();
  std::optional<EquipmentProbe> probe =
      check ? EquipmentProbe(ProbeKind::kAlarmModule, protocol == kProtocolAlarmModule) : ProbeOfPort(cfg);
  if (probe && !probe->AsksModule()) probe.reset();
  if (!probe) ForgetEquipment(i, EquipmentPiece::kAlarmModule);
  if (!probe && !detection) {
    st.ProbeAgain = false;
    return false;
  }
  if (st.State != 0 || st.Busy || !st.QueueFile.empty() || !st.RxBuffer.empty() || !st.LineBuffer.empty() ||
      !st.PendingLine.empty() || st.PortAccessState != 0 || port.InBufferCount() > 0)
    return false;
  const int16_t alarmStart = check ? *st.ModuleCheckFrom : cfg.AlarmStart;
  st.ModuleCheckFrom.reset();
  st.ProbeAgain = false;
  if (probe) EquipmentAsked(i, EquipmentPiece::kAlarmModule);
  st.Probing = ProbeSteps{std::move(detection), std::move(probe), protocol, alarmStart, {}, std::nullopt,
                          runtime().steadyNow(), true, {}};
  return true;
}

// Tries again every port that is not open, is due, and is served by this
// server's pass (a standby's other ports are opened again at a take-over).
// A port that opened and whose equipment is being probed is not due.
void RetryPortsNotOpen() {
  const SteadyTimePoint now = runtime().steadyNow();
  if (now < gNextPortRetry) return;
  gNextPortRetry = SteadyTimePoint::max();
  for (size_t i = 0; i < gPortStates.size() && i < gSerialPorts.size(); ++i) {
    PortState& st = gPortStates[i];
    if (st.NotOpenWhy.empty() || st.Probing) continue;
    if (PortProtocol(gSerialPorts[i]) == kProtocolNone) {
      st.NotOpenWhy.clear();  // no longer in use
      continue;
    }
    if (!PassServesPort(i)) {
      // Not this server's to serve now (a standby's): looked at again later.
      st.NextOpenTry = std::max(st.NextOpenTry, now + kPortRetryInterval);
    } else if (now >= st.NextOpenTry) {
      OpenTablePort(i);  // one that fails again is due kPortRetryInterval later
      continue;
    }
    gNextPortRetry = std::min(gNextPortRetry, st.NextOpenTry);
  }
}

// The one message of an opening of the ports for those that could not be
// opened, told from the top of the loop.
void ShowPortsNotOpened(const std::vector<size_t>& ports) {
  constexpr size_t kListed = 8;
  std::string numbers;
  for (size_t k = 0; k < ports.size(); ++k)
    numbers += (k == 0 ? "" : k + 1 == ports.size() ? " and " : ", ") + std::to_string(ports[k] + 1);
  std::string text = (ports.size() == 1 ? "Unable to open serial port " : "Unable to open serial ports ") + numbers +
                     "." + kCrLf;
  for (size_t k = 0; k < ports.size() && k < kListed; ++k) {
    const size_t i = ports[k];
    text += kCrLf + std::string("COM ") + std::to_string(i + 1) + ": " +
            (i < gPortStates.size() ? gPortStates[i].NotOpenWhy : std::string());
  }
  if (ports.size() > kListed)
    text += kCrLf + std::string("and ") + std::to_string(ports.size() - kListed) + " more (see the error log)";
  text += kCrLf + std::string(kCrLf) + (ports.size() == 1 ? "It is" : "Each is") + " tried again every " +
          std::to_string(kPortRetryInterval.count()) + " seconds and served once it opens.";
  TellPortNotice(text, kIconCritical);
}

// The opening of the ports (OpenSerialPorts) whose message waits for its
// ports' probes: the ports that newly could not be opened so far, and the
// ports still probing, each with whether it was not open already before
// (told then, not listed again).
struct OpeningToTell {
  std::vector<size_t> notOpened;
  std::vector<std::pair<size_t, bool>> probing;
};
std::optional<OpeningToTell> gOpening;
const StateReset kOpeningReset([] { gOpening.reset(); });

// Once every probe of the opening has ended, its message lists the ports
// that could not be opened, their equipment silent among them.
void TellOpeningOnceProbed() {
  if (!gOpening) return;
  OpeningToTell& o = *gOpening;
  for (auto it = o.probing.begin(); it != o.probing.end();) {
    const auto [i, told] = *it;
    if (PortProbing(i)) {
      ++it;
      continue;
    }
    if (!told && i < gPortStates.size() && !gPortStates[i].NotOpenWhy.empty()) o.notOpened.push_back(i);
    it = o.probing.erase(it);
  }
  if (!o.probing.empty()) return;
  std::vector<size_t> ports = std::move(o.notOpened);
  gOpening.reset();
  std::sort(ports.begin(), ports.end());
  if (!ports.empty()) ShowPortsNotOpened(ports);
}

// Input the handlers have not taken (or, without a terminator, not
// framed) that reached the limit: emptied, and logged once per port and minute.
void DiscardOverlong(std::string& buffer, size_t i, const char* what) {
  if (buffer.size() < kMaxPortInput) return;
  LogRefusedInput(static_cast<int>(i), what, buffer.substr(0, kLoggedStart));
  buffer.clear();
}

// Ends the overlong line in hand: it is logged with its length. (The bytes
// still held are part of it when it ends because the input went quiet.)
void EndOverlongLine(PortState& st, size_t i, bool quiet = false) {
  if (quiet) {
    st.OverlongLength += st.RxBuffer.size();
    st.RxBuffer.clear();
    st.RxScanned = 0;
  }
  LogOverlongLine(static_cast<int>(i), st.OverlongLength, kMaxPortInput - 1, st.OverlongStart);
  st.OverlongLength = 0;
  st.OverlongStart.clear();
}

// The read step of a framed port: frames at most one line into LineBuffer.
// Every byte is searched once, so a pass costs what arrived, not what is
// buffered. A line that grows to the limit is discarded whole: what follows
// it up to its line end (or until the input goes quiet for a pass) is read
// in pieces and dropped as it comes, and the line is logged once it ends.
void ReadFramed(size_t i, clsSerialCommAPI& port, PortState& st, const ProtocolHandlerEntry& entry, long waiting) {
  const std::string& term = st.Terminator;
  const size_t keep = term.size() - 1;  // a terminator may begin in the last keep bytes
  for (;;) {
    if (st.OverlongLength > 0) {
      if (waiting <= 0) return;
      const std::string piece = port.InputData(std::min<long>(waiting, clsSerialCommAPI::kReadBufferSize));
      if (piece.empty()) return;  // counted but not readable (hung up): try again next pass
      // RxBuffer holds only the last bytes, which may begin the terminator;
      // OverlongLength counts what was dropped before them.
      st.RxBuffer += piece;
      const size_t p = st.RxBuffer.find(term);
      if (p == std::string::npos) {
        const size_t drop = st.RxBuffer.size() > keep ? st.RxBuffer.size() - keep : 0;
        st.OverlongLength += drop;
        st.RxBuffer.erase(0, drop);
        waiting = port.InBufferCount();
        continue;
      }
      const size_t end = p + term.size();
      st.OverlongLength += end;
      st.RxBuffer.erase(0, end);
      st.RxScanned = 0;
      EndOverlongLine(st, i);
      waiting = port.InBufferCount();
      continue;  // what came after the line end is framed as usual
    }
    // Bytes of RxBuffer not yet searched (left after a line end by a piece
    // read above) are searched first, then one byte at a time is read, so
    // that what follows a line end stays in the port for the next pass.
    if (st.RxScanned > st.RxBuffer.size()) st.RxScanned = 0;  // emptied by a handler or the editor
    if (st.RxScanned < st.RxBuffer.size()) {
      const size_t from = st.RxScanned > keep ? st.RxScanned - keep : 0;
      const size_t p = st.RxBuffer.find(term, from);
      if (p != std::string::npos && p + term.size() >= kMaxPortInput) {
        // A whole line too long to carry, left by a piece read above.
        const size_t end = p + term.size();
        st.OverlongStart = st.RxBuffer.substr(0, kLoggedStart);
        st.OverlongLength = end;
        st.RxBuffer.erase(0, end);
        st.RxScanned = 0;
        EndOverlongLine(st, i);
        continue;
      }
      if (p != std::string::npos) {
        const size_t end = p + term.size();
        st.LineBuffer.append(st.RxBuffer, 0, end);
        st.RxBuffer.erase(0, end);
        st.RxScanned = 0;
        if (term.size() == 1 && term[0] == kCR) {
          if (st.LineCount >= 1000) st.LineCount = 0;
          ++st.LineCount;
        }
        return;
      }
      st.RxScanned = st.RxBuffer.size();
      if (st.RxBuffer.size() >= kMaxPortInput) {
        // Longer than any protocol carries: the line is dropped whole.
        const size_t drop = std::max<size_t>(st.RxBuffer.size() > keep ? st.RxBuffer.size() - keep : 0, 1);
        st.OverlongStart = st.RxBuffer.substr(0, kLoggedStart);
        st.OverlongLength = drop;
        st.RxBuffer.erase(0, drop);
        st.RxScanned = 0;
        continue;
      }
      // The TAP client reads its dialogue as it comes, prompts without a line end included.
      if (entry.passesEveryByte) {
        st.LineBuffer += st.RxBuffer;
        st.RxBuffer.clear();
        st.RxScanned = 0;
        DiscardOverlong(st.LineBuffer, i, "Input without a line end discarded");
      }
    }
    if (waiting <= 0) return;
    const std::string byte = port.InputData(1);
    if (byte.empty()) return;  // counted but not readable (hung up): try again next pass
    st.RxBuffer += byte;
    waiting = port.InBufferCount();
  }
}

// The read step of a port without a terminator: what waits is read in
// pieces; the protocols that take it get it all in LineBuffer.
void ReadUnframed(size_t i, clsSerialCommAPI& port, PortState& st, const ProtocolHandlerEntry& entry, long waiting) {
  while (waiting > 0) {
    const std::string piece = port.InputData(std::min<long>(waiting, clsSerialCommAPI::kReadBufferSize));
    if (piece.empty()) break;
    st.RxBuffer += piece;
    if (st.Terminator == kNoTerminator && entry.takesUnframed) {
      st.LineBuffer += st.RxBuffer;
      st.RxBuffer.clear();
      DiscardOverlong(st.LineBuffer, i, "Input not taken by the handler discarded");
    }
    DiscardOverlong(st.RxBuffer, i, "Input without a line end discarded");
    waiting = port.InBufferCount();
  }
}

// Steps 2 to 9 of a pass for one served port. What sets a protocol apart is
// in its entry of the handler table. False when the port had nothing to do:
// closed, or an idle input.
bool ServePort(size_t i) {
  clsSerialCommAPI* port = i < gCommPorts.size() ? gCommPorts[i].get() : nullptr;
  gCurrentCommPort = port;
  // A closed or unused entry costs no more than this look.
  if (!port || i >= gPortStates.size() || !port->PortOpen()) return false;
  port->DropStalledOutput(kUnservedGrace);
  if (!StillServing(i, port) || !port->PortOpen() || LineWasLost(i, port)) return true;
  if (gPortStates[i].Probing || AskEquipmentAgain(i, *port)) {
    ProbeStep(i, *port);
    return true;
  }
  const ProtocolHandlerEntry& entry = EntryOf(PortProtocol(gSerialPorts[i]));

  // A page's bytes that wait until no answer is late hold the port's
  // exchange: its handler does not run meanwhile.
  const bool held = PageBytesHeld(static_cast<int>(i));
  if (!StillServing(i, port) || !port->PortOpen()) return true;

  // Outbound carriers run on every pass, whatever arrived.
  if (entry.call == HandlerCall::kSendStep && !held) {
    if (GateOpen(entry, gPortStates[i])) RunHandler(entry, i);
    if (!StillServing(i, port)) return true;
    gCurrentCommPort = port;
    if (!port->PortOpen() || EquipmentWasLost(i, port)) return true;
  }
  const bool sendStep = entry.call == HandlerCall::kSendStep;

  // The count also tells a line that has hung up.
  long waiting = port->InBufferCount();
  if (LineWasLost(i, port)) return true;
  PortState& st = gPortStates[i];
  // Lending to the serial port editor: granted only while nothing is in
  // flight, a late answer awaited included. Decided before the idle input
  // ports are passed over, so that an input port can be lent too.
  if (st.State == 0 && st.RxBuffer.empty() && waiting <= 0 && st.PortAccessState == 1 &&
      !LateAnswerAwaited(static_cast<int>(i)))
    st.PortAccessState = 2;
  if (st.PortAccessState == 2) return sendStep;

  // A line too long to carry ends at its line end, or when a pass finds the
  // input quiet: collection then starts again with what comes next.
  if (st.OverlongLength > 0 && waiting <= 0) EndOverlongLine(st, i, true);
  const bool output = IsOutputPort(gSerialPorts[i]);
  // Bytes left after a line end by a piece read earlier are framed without
  // waiting for more to arrive.
  const bool unsearched = st.RxScanned < st.RxBuffer.size() && st.OverlongLength == 0;
  if (!output && !entry.readsWhenIdle && waiting <= 0 && !unsearched) return sendStep;

  if (entry.dropsLeadingNul && st.OverlongLength == 0 && !st.RxBuffer.empty() && st.RxBuffer[0] == '\0') {
    st.RxBuffer.erase(0, 1);
    st.RxScanned = 0;
  }

  const bool framed = !st.Terminator.empty() && st.Terminator != kNoTerminator;
  if (framed) {
    ReadFramed(i, *port, st, entry, waiting);
  } else {
    ReadUnframed(i, *port, st, entry, waiting);
    if (st.Terminator == kNoTerminator && entry.takesUnframed) {
      st.LineBuffer += st.RxBuffer;
      st.RxBuffer.clear();
    }
  }
  DiscardOverlong(st.RxBuffer, i, "Input without a line end discarded");
  DiscardOverlong(st.LineBuffer, i, "Input not taken by the handler discarded");
  // An answer that comes after its exchange was judged answers none.
  DropLateInput(static_cast<int>(i));
  runtime().pumpEvents();
  if (!StillServing(i, port)) return true;
  gCurrentCommPort = port;

  PortState& now = gPortStates[i];
  if (sendStep || held || !GateOpen(entry, now)) return true;
  const bool hasLine = framed && now.LineBuffer.find(now.Terminator) != std::string::npos;
  bool run = hasLine || entry.call == HandlerCall::kEveryPass || output;
  if (output && HoldsOpenFrame(entry, now.LineBuffer)) run = hasLine;
  if (!run) return true;
  if (entry.dropFromLine != 0 && !now.LineBuffer.empty() && now.LineBuffer[0] == entry.dropFromLine)
    now.LineBuffer.erase(0, 1);
  gLineHandedOver = now.LineBuffer;
  gHandlerRunning = true;
  RunHandler(entry, i);
  gHandlerRunning = false;
  // A write of the handler may have found the line lost.
  LineWasLost(i, port);
  return true;
}

std::string ErrorText(const std::exception& e) {
  if (auto* vbe = dynamic_cast<const vb::VbException*>(&e)) return vbe->error.text();
  return std::string("Err #:5 - ") + e.what();
}

}  // namespace

int PortProtocol(const PortSettingsRecord& port) { return Code(port.Protocol); }

bool SharesServiceFolder(int protocol) {
  return protocol == kProtocolWidearea || protocol == kProtocolLeasedLine || protocol == kProtocolTnpp;
}

std::string PortSettingsText(const PortSettingsRecord& port) {
  return GetSpeedName(Code(port.Speed)) + "," + GetParityName(Code(port.Parity), true) + "," +
         GetDataBitsName(Code(port.DataBits)) + "," + GetStopBitsName(Code(port.StopBits));
}

const PortState* MasterEncoderPort() {
  for (size_t i = 0; i < gSerialPorts.size() && i < gPortStates.size(); ++i)
    if (PortProtocol(gSerialPorts[i]) == kProtocolLocalTx) return &gPortStates[i];
  return nullptr;
}

uint64_t gPortTickCount = 0;

void SizeSerialPortTables() {
  const size_t n = static_cast<size_t>(gMaxSerialPorts > 0 ? gMaxSerialPorts : 0);
  for (size_t i = 0; i < gCommPorts.size(); ++i) ReleasePortObject(i);
  gCommPorts.clear();
  gCommPorts.resize(n);
  // What was told of each port stays told: the opening after the rebuild
  // (a Save) tells a port again only when its state changed.
  std::vector<PortState> before = std::move(gPortStates);
  gPortStates.assign(n, PortState{});
  for (size_t i = 0; i < n && i < before.size(); ++i) {
    gPortStates[i].NotOpenWhy = std::move(before[i].NotOpenWhy);
    gPortStates[i].Equipment = std::move(before[i].Equipment);
    gPortStates[i].Module = std::move(before[i].Module);
    gPortStates[i].EquipmentOf = std::move(before[i].EquipmentOf);
  }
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
  timerHooks().advancePortTicks = [] { ++gPortTickCount; };
  timerHooks().pollSerialPorts = [] { PollSerialPorts(); };
  eventStateHooks().applyToPorts = ApplyAlarmInputEvent;
}

namespace {

// (Re)opens one port object with the port number and settings. False when
// the port did not open.
bool OpenSerialPort(clsSerialCommAPI& port, int16_t portNumber, const std::string& settings) {
  try {
    if (port.PortOpen()) port.PortOpen(false);
    port.CommPort(portNumber);
    port.Settings(settings);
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
    ShowOpenFailure(portNumber, 0, true);
    return false;
  }
}

}  // namespace

bool OpenTablePort(size_t i, const PortSettingsRecord* as) {
  if (i >= gSerialPorts.size()) return false;
  if (gCommPorts.size() < gSerialPorts.size()) gCommPorts.resize(gSerialPorts.size());
  if (gPortStates.size() < gSerialPorts.size()) gPortStates.resize(gSerialPorts.size());
  if (!gCommPorts[i]) gCommPorts[i] = std::make_unique<clsSerialCommAPI>();
  clsSerialCommAPI* port = gCommPorts[i].get();
  // The manager tells a port that is not open, once: the port object tells nothing.
  port->TellFailures(false);
  const PortSettingsRecord cfg = as ? *as : gSerialPorts[i];
  const bool open = OpenSerialPort(*port, Code(cfg.PortNo), PortSettingsText(cfg));
  PortState& st = gPortStates[i];
  st.Terminator = PortTerminator(cfg);
  st.Probing.reset();
  st.ProbeAgain = false;  // the opening probes it
  // The state of the equipment is of the protocol and device it was found on.
  const std::string of = std::to_string(PortProtocol(cfg)) + "|" + port->DevicePath();
  if (st.EquipmentOf != of) ForgetEquipment(i);
  st.EquipmentOf = of;
  if (open) {
    std::optional<EquipmentProbe> probe = ProbeOfPort(cfg);
    // An encoder is detected first, then its alarm module probed.
    std::optional<EncoderDetection> detection;
    if (PortProtocol(cfg) == kProtocolLocalTx) detection.emplace();
    if (probe || detection) {
      // Nothing of the port is served before its equipment answered.
      if (probe) probe->Store(static_cast<int>(i), cfg.AlarmStart);
      st.Probing = ProbeSteps{detection, probe, PortProtocol(cfg), cfg.AlarmStart, {}, std::nullopt,
                              runtime().steadyNow(), false, {}};
    } else {
      ForgetEquipment(i, EquipmentPiece::kAlarmModule);  // no module to ask
      LeaveNotOpen(i, *port);
    }
  } else {
    const std::string& why = port->LastError();
    EnterNotOpen(i, why.empty() ? port->DevicePath() + ": the port did not open" : why, runtime().steadyNow());
  }
  return open;
}

bool PortProbing(size_t i) {
  return i < gPortStates.size() && gPortStates[i].Probing && i < gCommPorts.size() && gCommPorts[i] &&
         gCommPorts[i]->PortOpen();
}

struct PortProbeWatch::Run {
  size_t port;
  SteadyTimePoint end;
  std::function<void(bool)> ended;
  Runtime::TimerId timer = 0;
  bool live = true;
};

PortProbeWatch::PortProbeWatch(size_t i, std::chrono::milliseconds limit, std::function<void(bool probed)> ended)
    : run_(std::make_shared<Run>(Run{i, runtime().steadyNow() + limit, std::move(ended)})) {
  // The timer's callback holds the run; the end is told from the top of the
  // loop, where a window's message or question belongs.
  run_->timer = runtime().startTimer(50, [run = run_] {
    if (!run->live || !run->timer) return;
    const bool probed = !PortProbing(run->port);
    if (!probed && runtime().steadyNow() < run->end) return;
    runtime().stopTimer(std::exchange(run->timer, 0));
    runtime().runAtTop([run, probed] {
      if (!std::exchange(run->live, false)) return;
      run->ended(probed);
    });
  });
}

PortProbeWatch::~PortProbeWatch() {
  run_->live = false;
  if (run_->timer) runtime().stopTimer(std::exchange(run_->timer, 0));
}

void EncoderAnswered(size_t i) {
  const bool wasSilent = EquipmentSilent(i, EquipmentPiece::kMain);
  EquipmentAnswered(i, EquipmentPiece::kMain);
  if (wasSilent) ProbeEquipmentAgain(i);
}

void ProbeEquipmentAgain(size_t i) {
  if (i < gPortStates.size()) gPortStates[i].ProbeAgain = true;
}

void CheckAlarmModule(size_t i, int16_t alarmStart) {
  if (i < gPortStates.size()) gPortStates[i].ModuleCheckFrom = alarmStart;
}

void EndPortExchange(size_t i) {
  if (i >= gPortStates.size()) return;
  if (!gPortStates[i].QueueFile.empty()) ReturnPageInHand(gPortStates[i].QueueFile);
  if (i >= gPortStates.size()) return;
  PortState& st = gPortStates[i];
  ClearPortPage(st);
  st.RxBuffer.clear();
  st.RxScanned = 0;
  st.OverlongLength = 0;
  st.OverlongStart.clear();
  st.LineBuffer.clear();
  st.PendingLine.clear();
  st.State = 0;
  st.LineCount = 0;
  st.PagesThisCall = 0;
  st.LateAnswerUntil.reset();
  st.Probing.reset();
  st.StepDone = false;
}

void ClearPortPage(PortState& st) {
  st.QueueFile.clear();
  st.DeviceID.clear();
  st.MessageText.clear();
  st.TNPPPacket.clear();
  st.PageBytesAt.reset();
  st.PageBytesOf.clear();
  // Bytes held until no answer was late never went: the page goes again.
  if (std::optional<PortState::HeldBytes> held = std::exchange(st.HeldPageBytes, std::nullopt); held && held->end)
    held->end(clsSerialCommAPI::WriteEnd::kClosed, "the port's exchange ended before they went");
  st.FailWhy.clear();
  st.Ticks = 0;
  st.RetryCount = 0;
  st.ErrorCount = 0;
}

std::string PortStateText(size_t i) {
  if (i < gPortStates.size() && !gPortStates[i].NotOpenWhy.empty()) return "Not open";
  if (i < gCommPorts.size() && gCommPorts[i] && gCommPorts[i]->PortOpen()) return "Open";
  return {};
}

std::string PortStateWithCause(size_t i) {
  if (i < gPortStates.size() && !gPortStates[i].NotOpenWhy.empty()) return NotOpenLine(gPortStates[i].NotOpenWhy);
  const std::string state = PortStateText(i);
  return state == "Open" ? state + SilentEquipmentState(i) : state;
}

std::string NotOpenNotice(size_t i) {
  if (i >= gPortStates.size() || gPortStates[i].NotOpenWhy.empty()) return {};
  return gPortStates[i].NotOpenWhy + ". It is tried again every " + std::to_string(kPortRetryInterval.count()) +
         " seconds and served once it opens.";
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
    // The opening's failure is reported here, as an error of this call: a
    // port held by another program (its lock) is error 8005.
    control.TellFailures(false);
    control.PortOpen(true);
    control.TellFailures(true);
    if (!control.PortOpen()) {
      const int err = control.OpenErrno();
      if (err == EBUSY) throw vb::VbException(vb::VbError{kPortAlreadyOpen, "Port already open"});
      throw vb::VbException(vb::ErrorFromErrno(err ? err : EIO, control.DevicePath()));
    }
    return true;
  } catch (const vb::VbException& e) {
    LogError(e.error.text(), "ID68");
    ShowOpenFailure(portNumber, e.error.number);
    return false;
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
  // An opening before this one whose probes had not ended is told no more:
  // its ports open again here.
  OpeningToTell opening;
  for (size_t i = 0; i < gSerialPorts.size() && i < gCommPorts.size(); ++i) {
    // A failure on one port is logged and the others still open.
    try {
      ReleasePortObject(i);
      gCommPorts[i] = std::make_unique<clsSerialCommAPI>();
      const int protocol = PortProtocol(gSerialPorts[i]);
      if (protocol == kProtocolNone) {
        if (i < gPortStates.size()) {
          gPortStates[i].NotOpenWhy.clear();
          ForgetEquipment(i);
        }
        continue;
      }
      const bool told = i < gPortStates.size() && !gPortStates[i].NotOpenWhy.empty();
      if (!OpenTablePort(i)) {
        if (!told) opening.notOpened.push_back(i);
        continue;
      }
      if (standbyOnly && protocol != kProtocolHotStandby) {
        // Not this server's to serve until it takes over, which opens it again.
        gPortStates[i].Probing.reset();
        gCommPorts[i]->PortOpen(false);
        continue;
      }
      if (PortProbing(i)) opening.probing.emplace_back(i, told);
    } catch (const std::exception& e) {
      LogError(ErrorText(e) + ", COM:" + std::to_string(i), "ID70");
    }
  }
  gOpening = std::move(opening);
  TellOpeningOnceProbed();
}

void CloseSerialPorts() {
  for (size_t i = 0; i < gCommPorts.size(); ++i) {
    if (!gCommPorts[i]) continue;
    if (gCommPorts[i]->PortOpen()) gCommPorts[i]->PortOpen(false);
    ReleasePortObject(i);
  }
  gCurrentCommPort = nullptr;
}

void SettleSerialOutput(std::optional<size_t> only) {
  for (size_t i = 0; i < gCommPorts.size(); ++i) {
    if (only && *only != i) continue;
    if (gCommPorts[i] && gCommPorts[i]->PortOpen()) gCommPorts[i]->LetWrittenOutputLeave();
  }
}

void ShowPortsNotOpen() {
  for (size_t i = 0; i < gPortStates.size(); ++i) {
    if (!gPortStates[i].NotOpenWhy.empty())
      ShowOnSystemMonitor(PortLineEvent(static_cast<int>(i), NotOpenLine(gPortStates[i].NotOpenWhy)));
    else if (PortStateText(i) == "Open")
      ShowSilentEquipment(i);
  }
}

bool PassServesPort(size_t i) {
  return gIsMasterServer || (i < gSerialPorts.size() && PortProtocol(gSerialPorts[i]) == kProtocolHotStandby);
}

const std::vector<size_t>& OpenPortIndices() {
  // Kept until a port object opens or closes or the table is resized: an
  // object placed in an entry starts closed, and one taken out closes as it goes.
  static std::vector<size_t> open;
  static uint64_t changes = 0;
  static size_t entries = 0;
  static bool built = false;
  if (built && changes == clsSerialCommAPI::OpenChanges() && entries == gCommPorts.size()) return open;
  open.clear();
  for (size_t i = 0; i < gCommPorts.size(); ++i)
    if (gCommPorts[i] && gCommPorts[i]->PortOpen()) open.push_back(i);
  changes = clsSerialCommAPI::OpenChanges();
  entries = gCommPorts.size();
  built = true;
  return open;
}

void PollSerialPorts() {
  RetryPortsNotOpen();
  // A closed or missing port has nothing to do in the pass, and with 999
  // entries the walk over them would be most of an idle server's work: the
  // pass goes from one open port to the next in entry order. The list is
  // looked up again after each port, since serving one may open or close others.
  for (size_t i = 0;; ++i) {
    const std::vector<size_t>& open = OpenPortIndices();
    const auto next = std::lower_bound(open.begin(), open.end(), i);
    if (next == open.end() || *next >= gSerialPorts.size()) break;
    i = *next;
    // A yield after an entry that had nothing to do would come straight
    // after the one before it: only the entries that worked yield.
    bool worked = true;
    try {
      // A port's opening probes its equipment even where the pass does not
      // serve the port (the Serial Port editor's check on a standby).
      worked = (PassServesPort(i) || PortProbing(i)) && ServePort(i);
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
    if (worked) runtime().pumpEvents();
  }
  TellOpeningOnceProbed();
}

}  // namespace orv

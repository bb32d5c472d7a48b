#include "protocols/line_input.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "alerts/capabilities.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "protocols/handlers.h"
#include "protocols/serial_ports.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_sweep.h"
#include "queue/readers.h"
#include "records/code_tables.h"
#include "records/device.h"
#include "records/tables.h"

namespace orv {

namespace {

// Port index -> the Priority setting last logged as unusable.
std::map<int, std::string> gPriorityLogged;
const StateReset kLineInputReset([] { gPriorityLogged.clear(); });

const PortSettingsRecord* SettingsAt(int portIndex) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gSerialPorts.size()) return nullptr;
  return &gSerialPorts[static_cast<size_t>(portIndex)];
}

}  // namespace

std::string ProtocolNameOf(int portIndex) {
  const PortSettingsRecord* cfg = SettingsAt(portIndex);
  if (!cfg) return "?";
  return GetProtocolName(static_cast<int16_t>(PortProtocol(*cfg)));
}

PortState* PortAt(int portIndex) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gPortStates.size()) return nullptr;
  return &gPortStates[static_cast<size_t>(portIndex)];
}

PortState* EnterHandler(int portIndex) {
  runtime().pumpEvents();
  if (!SettingsAt(portIndex)) return nullptr;
  return PortAt(portIndex);
}

bool IsOutputPortIndex(int portIndex) {
  const PortSettingsRecord* cfg = SettingsAt(portIndex);
  return cfg && vb::Val(cfg->CommType) == 2;
}

std::optional<std::string> TakeLine(PortState& st, std::string_view removeChars) {
  const size_t p = st.Terminator.empty() ? std::string::npos : st.LineBuffer.find(st.Terminator);
  std::string line = p == std::string::npos ? std::string() : st.LineBuffer.substr(0, p);
  st.LineBuffer.clear();
  if (p == std::string::npos) return std::nullopt;
  if (!removeChars.empty()) std::erase_if(line, [&](char c) { return removeChars.find(c) != std::string_view::npos; });
  return line;
}

std::string RecordText(const std::string& field) { return vb::Trim(field.substr(0, field.find('\0'))); }

void ShowPortLine(int portIndex, const std::string& line) { ReportEventToMonitors(PortLineEvent(portIndex, line)); }

EventRecord PortLineEvent(int portIndex, const std::string& line) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventStatus;
  e.Source = "56";
  e.SourceID = portIndex + 1;
  e.DeviceNo = 0;
  e.MessageLength = kEventMessageWidth;
  e.Message = line;
  return e;
}

std::string PrintableBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c >= 127) out += "<" + std::to_string(c) + ">";
    else out += ch;
  }
  return out;
}

std::optional<PageRequest> ReadPageRequest(int portIndex, const std::string& line, const RequestForm& form) {
  const PortSettingsRecord* cfg = SettingsAt(portIndex);
  if (!cfg || line.empty() || line.size() < form.minLength) return std::nullopt;
  char first = line[0];
  if (form.anyCase && first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  if (form.letters.find(first) == std::string_view::npos) return std::nullopt;
  const size_t idLength = cfg->IDLength;
  PageRequest r;
  r.id = line.substr(1, idLength);
  if (line.size() > idLength + 1) r.text = line.substr(idLength + 1);
  r.text = CutPortText(portIndex, r.text);
  return r;
}

std::string FindRequestedDevice(const std::string& id, bool acceptsZero) {
  if (!vb::IsNumeric(id)) return {};
  const double v = vb::Val(id);
  // A fraction would be read as one record and formatted as another.
  if (!(v >= 0 && v <= DeviceRecord::kMaxDevices) || v != std::floor(v)) return {};
  if (v == 0 && !acceptsZero) return {};
  const std::string id4 = vb::ZeroPad(static_cast<long long>(v), 4);
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, id4, false)) return {};
  return id4;
}

std::string CutPortText(int portIndex, const std::string& text) {
  const PortSettingsRecord* cfg = SettingsAt(portIndex);
  if (!cfg || vb::Trim(text).empty()) return text;
  // The loader repairs 0 to 1 and 9999; a record set in memory may still hold them.
  const long start = cfg->MessageStart > 0 ? cfg->MessageStart : 1;
  const long length = cfg->MessageLength > 0 ? cfg->MessageLength : 9999;
  return vb::Mid(text, static_cast<size_t>(start), static_cast<size_t>(length));
}

int PortPriority(int portIndex) {
  const PortSettingsRecord* cfg = SettingsAt(portIndex);
  const std::string setting = cfg ? cfg->Priority : std::string();
  if (!setting.empty() && setting[0] >= '0' && setting[0] <= '9') {
    gPriorityLogged.erase(portIndex);
    return setting[0] - '0';
  }
  // A page must not be lost over a bad setting: it goes out at the lowest priority.
  auto it = gPriorityLogged.find(portIndex);
  if (it == gPriorityLogged.end() || it->second != setting) {
    gPriorityLogged[portIndex] = setting;
    LogError("Serial port " + std::to_string(portIndex + 1) + ": the priority setting \"" + PrintableBytes(setting) +
                 "\" is not a digit; its pages are queued with priority 1.",
             "ID151", false);
  }
  return 1;
}

std::string PortSource(int portIndex) { return "PC" + vb::ZeroPad(portIndex + 1, 3); }

QueueMessage PortPage(int portIndex, const std::string& id4, const std::string& text, int priority,
                      bool useDeviceMessage) {
  QueueMessage m;
  m.DeviceID = id4;
  if (useDeviceMessage) m.UseDeviceMessage = true;
  else m.Text = text;
  m.Source = PortSource(portIndex);
  m.Priority = priority;
  return m;
}

std::string PortPageRefused(int portIndex) {
  return "the page of serial port " + std::to_string(portIndex + 1) + " (" + ProtocolNameOf(portIndex) +
         ") is not sent; a sender whose protocol has a negative answer gets it";
}

bool QueuePortPage(int portIndex, const std::string& id4, const std::string& text, int priority,
                   bool useDeviceMessage) {
  QueueMessage m = PortPage(portIndex, id4, text, priority, useDeviceMessage);
  // A page that may still be queued is not refused to its sender: sent
  // again, it would go twice.
  const QueueOutcome outcome = QueueAlert(m);
  LogQueueRefusal(m, outcome, "ID151", PortPageRefused(portIndex));
  return outcome != QueueOutcome::kNotQueued;
}

bool QueuePortText(int portIndex, const std::string& id4, const std::string& text, int priority) {
  return QueuePortPage(portIndex, id4, text, priority, !DeviceAcceptsText(id4));
}

namespace {

// The port's own object when it is open: window messages run inside a
// handler may have served another port through gCurrentCommPort meanwhile.
clsSerialCommAPI* OpenPortAt(int portIndex) {
  clsSerialCommAPI* port = portIndex >= 0 && static_cast<size_t>(portIndex) < gCommPorts.size()
                               ? gCommPorts[static_cast<size_t>(portIndex)].get()
                               : nullptr;
  return port && port->PortOpen() ? port : nullptr;
}

const char* const kPortNotOpen = "the port is not open";

// Writes bytes to port, the open port object of a port (nullptr when it is
// not open), end told as OutputData tells it.
bool WriteTo(clsSerialCommAPI* port, const std::string& bytes, std::string* why, clsSerialCommAPI::WriteDone end) {
  if (!port) {
    if (why) *why = kPortNotOpen;
    if (end) end(clsSerialCommAPI::WriteEnd::kDropped, kPortNotOpen);
    return false;
  }
  if (port->OutputData(bytes, std::move(end))) return true;
  if (why) *why = port->LastWriteError();
  return false;
}

}  // namespace

bool WritePort(int portIndex, const std::string& bytes, std::string* why) {
  return WriteTo(OpenPortAt(portIndex), bytes, why, {});
}

namespace {

// Whether an answer of an exchange judged unanswered may still come.
bool LateAnswerHolds(const PortState& st) {
  return st.LateAnswerUntil && runtime().steadyNow() < *st.LateAnswerUntil;
}

}  // namespace

bool WritePageBytes(int portIndex, const std::string& bytes, std::string* why, clsSerialCommAPI::WriteDone end) {
  clsSerialCommAPI* port = OpenPortAt(portIndex);
  PortState* st = PortAt(portIndex);
  if (port && st && LateAnswerHolds(*st)) {
    if (st->QueueFile != st->LateAnswerOf || st->QueueFile.empty()) {
      // Another page's bytes: a late answer would be taken for theirs. They
      // wait, and the port's exchange with them (PageBytesHeld).
      if (!st->HeldPageBytes) st->HeldPageBytes = PortState::HeldBytes{};
      st->HeldPageBytes->bytes += bytes;
      if (end && !st->HeldPageBytes->end) st->HeldPageBytes->end = std::move(end);
      return true;
    }
    // A repeat of the judged exchange: its answer is awaited its wait, and
    // may come late after it as the first one's.
    const SteadyTimePoint until = runtime().steadyNow() + st->LateAnswerWait + kLateAnswerWait;
    st->LateAnswerUntil = std::max(*st->LateAnswerUntil, until);
  }
  // Where the page's first such bytes go on this port object: whatever is
  // written after them reaches the driver only after them.
  const clsSerialCommAPI::OutputPlace next = port ? port->NextOutputPlace() : clsSerialCommAPI::OutputPlace{};
  if (port && st &&
      (st->PageBytesOf != st->QueueFile || !st->PageBytesAt || st->PageBytesAt->object != next.object)) {
    st->PageBytesAt = next;
    st->PageBytesOf = st->QueueFile;
  }
  return WriteTo(port, bytes, why, std::move(end));
}

bool PageBytesWritten(const PortState& st) {
  return st.PageBytesAt && !st.QueueFile.empty() && st.PageBytesOf == st.QueueFile;
}

std::string PageBytesLostWhy(const std::string& cause) {
  return "the line was lost (" + cause + ") after bytes of the page had gone out; the equipment may hold part of it";
}

void DiscardPortOutput(int portIndex) {
  if (clsSerialCommAPI* port = OpenPortAt(portIndex)) port->OutBufferCount(0);
}

bool PortLineLost(int portIndex) {
  const clsSerialCommAPI* port = OpenPortAt(portIndex);
  return port && !port->LineLost().empty();
}

namespace {

const char* const kNoExchangeAnswered = "Input after its exchange was judged, answering none; dropped";

// Logs input that answers no exchange, unless it is only line ends; the
// first such answer of the port's equipment is told once as well.
void LogUnexchanged(int portIndex, PortState& st, const std::string& bytes) {
  if (bytes.find_first_not_of("\r\n") == std::string::npos) return;
  LogRefusedInput(portIndex, kNoExchangeAnswered, bytes);
  if (std::exchange(st.LateAnswerTold, true)) return;
  LogError("Serial port " + std::to_string(portIndex + 1) + ", " + ProtocolNameOf(portIndex) +
               ": the equipment answers after its exchanges were judged unanswered; its late answers decide no "
               "page, and the port sends no page for " +
               std::to_string(kLateAnswerWait.count()) + " seconds after such a judgement.",
           "ID151", false);
}

// Whether the input is a frame the port's equipment sends on its own.
bool UnaskedInput(int portIndex, const std::string& input) {
  const PortSettingsRecord* cfg = SettingsAt(portIndex);
  if (!cfg) return false;
  const ProtocolHandlerEntry& entry = EntryOf(PortProtocol(*cfg));
  return entry.unasked && entry.unasked(input);
}

}  // namespace

void BeginExchange(int portIndex) {
  PortState* st = PortAt(portIndex);
  if (!st) return;
  std::string standing = st->LineBuffer + st->RxBuffer;
  st->LineBuffer.clear();
  st->RxBuffer.clear();
  st->RxScanned = 0;
  if (clsSerialCommAPI* port = OpenPortAt(portIndex)) {
    // What the driver holds is read for the log, at most what any line carries.
    for (long waiting = port->InBufferCount(); waiting > 0 && standing.size() < kMaxPortInput;
         waiting = port->InBufferCount()) {
      const std::string piece = port->InputData(std::min<long>(waiting, clsSerialCommAPI::kReadBufferSize));
      if (piece.empty()) break;
      standing += piece;
    }
    port->InBufferCount(0);
  }
  // Input is an answer come late only after an exchange judged unanswered;
  // else it is what the equipment said beside the exchanges (a modem's
  // echo), dropped without a word.
  if (st->LateAnswerUntil) LogUnexchanged(portIndex, *st, standing);
  // What arrives from now answers this exchange; the bar on other pages'
  // bytes stands as long as an answer may still come late.
  st->ExchangeSinceJudged = LateAnswerHolds(*st);
  if (!st->ExchangeSinceJudged) st->LateAnswerUntil.reset();
}

void ExchangeUnanswered(int portIndex, std::chrono::milliseconds wait) {
  PortState* st = PortAt(portIndex);
  if (!st) return;
  const SteadyTimePoint until =
      runtime().steadyNow() + std::max<std::chrono::milliseconds>(kLateAnswerWait, wait);
  st->LateAnswerUntil = st->LateAnswerUntil ? std::max(*st->LateAnswerUntil, until) : until;
  st->LateAnswerOf = st->QueueFile;
  st->LateAnswerWait = wait;
  st->ExchangeSinceJudged = false;
}

bool LateAnswerAwaited(int portIndex) {
  PortState* st = PortAt(portIndex);
  if (!st || !st->LateAnswerUntil) return false;
  // The port is idle: no exchange of its own awaits an answer.
  st->ExchangeSinceJudged = false;
  if (!st->LineBuffer.empty() && !UnaskedInput(portIndex, st->LineBuffer)) {
    LogUnexchanged(portIndex, *st, st->LineBuffer);
    st->LineBuffer.clear();
  }
  return LateAnswerHolds(*st);
}

void DropLateInput(int portIndex) {
  PortState* st = PortAt(portIndex);
  if (!st || st->LineBuffer.empty() || !LateAnswerHolds(*st) || st->ExchangeSinceJudged) return;
  // The judged page's exchange goes on (a repeat of it): its answers are its own.
  if (IsPageInHand(st->LateAnswerOf)) return;
  if (UnaskedInput(portIndex, st->LineBuffer)) return;
  LogUnexchanged(portIndex, *st, st->LineBuffer);
  st->LineBuffer.clear();
}

bool PageBytesHeld(int portIndex) {
  PortState* st = PortAt(portIndex);
  if (!st || !st->HeldPageBytes) return false;
  if (LateAnswerHolds(*st)) return true;
  PortState::HeldBytes held = std::move(*st->HeldPageBytes);
  st->HeldPageBytes.reset();
  // What arrived while they waited answers none of them.
  BeginExchange(portIndex);
  WritePageBytes(portIndex, held.bytes, nullptr, std::move(held.end));
  if (PortState* now = PortAt(portIndex)) now->Ticks = 0;
  return false;
}

void WriteReply(int portIndex, const std::string& reply) { WritePort(portIndex, reply + "\r\n"); }

QueueMessage PageInHand(const PortState& st) {
  QueueMessage page;
  page.DeviceID = st.DeviceID;
  page.Source = st.Source;
  page.FileName = st.QueueFile;
  return page;
}

void ShowPage(const QueueMessage& message, const std::string& text) {
  ShowPageSending(message.FileName, EventDeviceNumber(message.DeviceID), text, message.Source);
}

void PortPageSent(const QueueMessage& message, const std::string& text, SentRow row) {
  ReportSentPage(QueueFileOf(message), EventDeviceNumber(message.DeviceID), text, message.Source, row);
}

void SendPortPage(int portIndex, const QueueMessage& message, const std::string& bytes,
                  const std::vector<std::string>& texts) {
  using WriteEnd = clsSerialCommAPI::WriteEnd;
  const clsSerialCommAPI* port = OpenPortAt(portIndex);
  const std::string device = port ? port->DevicePath() : std::string();
  // The page ends with its bytes: in hand until the last of them has left.
  auto end = [portIndex, message, texts, device](WriteEnd how, const std::string& why) {
    switch (how) {
      case WriteEnd::kLeft: {
        // Each line of the page is archived; its file goes with the last.
        PageEndsTogether together(QueueFileOf(message));
        for (const std::string& text : texts) PortPageSent(message, text);
        break;
      }
      case WriteEnd::kDropped:
        FailPortPage(portIndex, QueueFileOf(message), message.DeviceID, message.Text, FailureReason::kTxNA,
                     "the port did not take the page (" + why + ")");
        break;
      case WriteEnd::kLost:
        FailPortPage(portIndex, QueueFileOf(message), message.DeviceID, message.Text, FailureReason::kTxNA,
                     PageBytesLostWhy(device + ": " + why));
        break;
      case WriteEnd::kClosed:
        // Closed by the server under the bytes (a stop, a reset): nothing
        // refused the page, and it goes out again.
        ReturnPageInHand(QueueFileOf(message));
        break;
    }
  };
  WritePageBytes(portIndex, bytes, nullptr, std::move(end));
}

BusyGuard::BusyGuard(int portIndex) : portIndex_(portIndex) {
  if (PortState* st = PortAt(portIndex_)) st->Busy = true;
}

BusyGuard::~BusyGuard() {
  if (PortState* st = PortAt(portIndex_)) st->Busy = false;
}

void DropVoiceMessage(int portIndex, const QueueMessage& message) {
  if (message.IsLiveVoice) return;  // the pending live voice belongs to the encoder port
  // In hand until its failure is recorded; its file goes with the report.
  if (!TakePageInHand(message.VoicePath, "ID151")) return;
  FailPortPage(portIndex, QueueFileOf(message), message.DeviceID, "Voice Message", FailureReason::kDeviceNA,
               "a voice message cannot be sent on a text port");
}

void FailPortPage(int portIndex, const std::string& file, const std::string& deviceID, const std::string& text,
                  FailureReason reason, const std::string& why) {
  ReportFailedPage(file, EventDeviceNumber(deviceID), text, reason,
                   "serial port " + std::to_string(portIndex + 1) + ", " + ProtocolNameOf(portIndex) + ": " + why,
                   "ID151", nullptr, reason == FailureReason::kTxNA ? portIndex + 1 : 0);
}

void RunOutputStep(int portIndex, const OutputRole& role) {
  PortState* st = PortAt(portIndex);
  if (!st) return;
  if (st->State == 1) {
    if (st->Ticks <= role.waitTicks) return;
    st->State = 0;
    if (role.judge) role.judge(portIndex);
    return;
  }
  if (st->State != 0 || st->Busy || LateAnswerAwaited(portIndex)) return;
  QueueMessage message;
  bool taken = false;
  {
    BusyGuard busy(portIndex);
    taken = GetNextSerialOutMessage(message, portIndex);
    if (!taken) return;
    if (message.IsVoice) {
      DropVoiceMessage(portIndex, message);
      return;
    }
    // The reader let window messages run: the port tables may be new, and
    // the page goes back to be taken again.
    if (!PortAt(portIndex)) return ReturnPageInHand(QueueFileOf(message));
    role.send(portIndex, message);
  }
  if (PortState* now = PortAt(portIndex)) {
    now->Ticks = 0;
    now->State = 1;
  }
}

void ResetLineInputState() { gPriorityLogged.clear(); }

}  // namespace orv

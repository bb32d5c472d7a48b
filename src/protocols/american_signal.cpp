#include "protocols/american_signal.h"

#include <chrono>

#include "alerts/alert_descriptions.h"
#include "core/log.h"
#include "core/vb.h"
#include "protocols/carrier_results.h"
#include "protocols/crc16.h"
#include "protocols/equipment_state.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "queue/pages_in_hand.h"
#include "queue/readers.h"
#include "records/device.h"

namespace orv {

namespace {

constexpr char STX = 2;
constexpr size_t kFrameSize = 19;
constexpr int kStrobe = 20, kMessage = 22;
constexpr int kMaxAddress = 4095;
// The acknowledgement is judged once, after more than this many ticks (about 4 s).
constexpr int16_t kAckWaitTicks = 80;
constexpr std::chrono::milliseconds kAckWait{kAckWaitTicks * 50};
// The sends of a page's frame: together its one exchange with the RTU. A
// page they leave unacknowledged fails and is never sent again, whether the
// RTU is silent or not: the frame carries no identity that would let the RTU
// drop a copy. A silent RTU (equipment_state.h) is asked by the next page's
// frame, as any RTU is.
constexpr int16_t kMaxSends = 3;
constexpr int16_t kStart = 0, kIdle = 2, kSend = 4, kWait = 6, kFinish = 50;

// What a siren page is, in words when its text is a siren code.
std::string PageText(const std::string& text) {
  const auto code = ReadSirenCode(text);
  return code ? SirenCommandText(*code) : text;
}

void TakeNextMessage(int portIndex, PortState& st) {
  QueueMessage message;
  BusyGuard busy(portIndex);
  bool none = false;
  const std::optional<DeviceRecord> device = TakeCarrierPage(
      portIndex, message,
      [&](QueueMessage& m) {
        none = !GetNextSerialOutMessage(m, portIndex);
        return !none;
      },
      "siren device", PageText);
  if (none) {
    if (PortState* now = PortAt(portIndex)) now->State = kStart;
    return;
  }
  if (!device) return;
  PortState* now = PortAt(portIndex);  // the reader let window messages run
  if (!now) return ReturnPageInHand(QueueFileOf(message));
  if (device->Service != "S") {
    FailPortPage(portIndex, QueueFileOf(message), message.DeviceID, PageText(message.Text), FailureReason::kDeviceNA,
                 "siren device " + vb::Left(message.DeviceID, 4) + " is not served by a serial port now");
    now->State = kFinish;
    return;
  }
  now->Device = *device;
  now->QueueFile = QueueFileOf(message);
  now->DeviceID = message.DeviceID;
  now->MessageText = message.Text;
  now->Source = message.Source;
  now->Ticks = 0;
  now->RetryCount = 0;
  now->State = kSend;
  (void)st;
}

void Send(int portIndex, PortState& st) {
  const auto code = ReadSirenCode(st.MessageText);
  const int address = st.Device.AlertParam1;
  if (!code || address < 0 || address > kMaxAddress) {
    // Such a message can never become a frame: it ends here instead of
    // failing on every pass.
    st.State = kFinish;
    FailPortPage(portIndex, st.QueueFile, st.DeviceID, PageText(st.MessageText), FailureReason::kDeviceNA,
                 !code ? "siren code \"" + PrintableBytes(st.MessageText) + "\" is not three numbers of 0 to 255"
                       : "siren RTU address " + std::to_string(address) + " of device " + st.DeviceID +
                             " is outside 0 to 4095");
    return;
  }
  // The page's exchange begins with its first send; an acknowledgement that
  // comes while its frame is sent again counts for it.
  if (st.RetryCount == 0) BeginExchange(portIndex);
  // The frame is the page itself: a line lost once it has reached the driver
  // fails the page, since the card may hold it (it is never sent again).
  WritePageBytes(portIndex, AmericanSignalFrame(*code, address));
  std::string text = SirenCommandText(*code);
  if (st.RetryCount > 0) text += " (Retry " + std::to_string(st.RetryCount) + ")";
  ShowPage(PageInHand(st), text);
  st.Ticks = 0;
  st.State = kWait;
}

// The page's outcome as archived: its command, and how many sends it took.
std::string OutcomeText(const PortState& st, bool acknowledged) {
  // The code was read when it was sent.
  std::string text = SirenCommandText(ReadSirenCode(st.MessageText).value_or(SirenCode{}));
  if (st.RetryCount > 0) {
    text += acknowledged ? " (" + std::to_string(st.RetryCount) + " Retries)"
                         : " (No Response from Serial Card or RTU - " + std::to_string(st.RetryCount) + " Retries)";
  }
  return text;
}

void Judge(int portIndex, PortState& st) {
  if (st.Ticks <= kAckWaitTicks) return;
  const size_t i = static_cast<size_t>(portIndex);
  const bool acknowledged = IsAmericanSignalAck(st.LineBuffer);
  // Bytes that are no acknowledgement are an answer all the same: the card
  // is there. A send nothing answers feeds the RTU's silence.
  if (!st.LineBuffer.empty()) EquipmentAnswered(i, EquipmentPiece::kMain);
  else EquipmentUnanswered(i, EquipmentPiece::kMain);
  if (!acknowledged) {
    ++st.RetryCount;
    // What came is not the acknowledgement: the next send's is awaited,
    // and this one's counts for the page while it is in hand. After the
    // page, one that comes late decides no page.
    st.LineBuffer.clear();
    ExchangeUnanswered(portIndex, kAckWait);
    if (st.RetryCount < kMaxSends) {
      st.State = kSend;
      return;
    }
  }
  st.State = kFinish;
  const std::string text = OutcomeText(st, acknowledged);
  if (!acknowledged) {
    // A frame that still waits to go out (a line that stopped taking it)
    // never sounds the siren after its command has failed.
    DiscardPortOutput(portIndex);
    FailPortPage(portIndex, st.QueueFile, st.DeviceID, text, FailureReason::kDeviceNA,
                 "no acknowledgement from the serial card or RTU after " + std::to_string(st.RetryCount) + " sends");
  } else if (vb::Val(st.DeviceID) > 0) {
    PortPageSent(PageInHand(st), text, SentRow::kShownAlready);
  }
}

// The page in progress fails as the siren's pages fail, in its command's words.
void FailSirenPage(int portIndex, FailureReason reason, const std::string& why) {
  const PortState* st = PortAt(portIndex);
  if (!st) return;
  FailPortPage(portIndex, st->QueueFile, st->DeviceID, PageText(st->MessageText), reason, why);
}

}  // namespace

std::string AmericanSignalFrame(const SirenCode& code, int address) {
  const auto b = [](int v) { return static_cast<char>(static_cast<unsigned char>(v)); };
  int parameter = 255;
  if (code.command == kStrobe) parameter = code.action;
  else if (code.command == kMessage) parameter = code.message;
  std::string frame{b(STX), b(1), b(1), b(code.command), b(12), b(255), b(255), b(240 + address / 256),
                    b(address % 256), b(255), b(255), b(0), b(0), b(parameter), b(255), b(255), b(255)};
  return frame + GetCRC16FFFF(frame);
}

bool IsAmericanSignalAck(const std::string& received) {
  if (received.size() < kFrameSize) return false;
  const size_t stx = received.find(STX);
  if (stx == std::string::npos || received.size() - stx < kFrameSize) return false;
  const std::string frame = received.substr(stx, kFrameSize);
  return static_cast<unsigned char>(frame[1]) == 129 && frame.substr(17, 2) == GetCRC16FFFF(frame.substr(0, 17));
}

std::string SirenCommandText(const SirenCode& code) {
  return DescribeSirenCommand(code.command, code.action, code.message);
}

void ProcessAmericanSignal(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st || !IsOutputPortIndex(portIndex)) return;
  switch (st->State) {
    case kStart: st->State = kIdle; break;
    case kIdle:
      if (!st->Busy) TakeNextMessage(portIndex, *st);
      break;
    case kSend: Send(portIndex, *st); break;
    case kWait: Judge(portIndex, *st); break;
    case kFinish:
      st->LineBuffer.clear();
      ResetPortCounters(portIndex, false);
      st->Busy = false;
      st->State = kStart;
      break;
    default: st->State = kStart; break;
  }
}

ProtocolHandlerEntry AmericanSignalEntry() {
  return {.name = "ProcessAmericanSignal",
          .handler = ProcessAmericanSignal,
          .takesUnframed = true,
          .failPage = FailSirenPage};
}

}  // namespace orv

#include "protocols/american_signal.h"

#include "alerts/alert_descriptions.h"
#include "core/log.h"
#include "core/vb.h"
#include "protocols/crc16.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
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
constexpr int16_t kMaxSends = 3;
constexpr int16_t kStart = 0, kIdle = 2, kSend = 4, kWait = 6, kFinish = 50;

QueueMessage PageOf(const PortState& st) {
  QueueMessage m;
  m.DeviceID = st.DeviceID;
  m.Source = st.Source;
  return m;
}

void TakeNextMessage(int portIndex, PortState& st) {
  QueueMessage message;
  BusyGuard busy(portIndex);
  if (!GetNextSerialOutMessage(message, portIndex)) {
    if (PortState* now = PortAt(portIndex)) now->State = kStart;
    return;
  }
  PortState* now = PortAt(portIndex);  // the reader let window messages run
  if (!now) return;
  if (message.IsVoice) {
    DropVoiceMessage(portIndex, message);
    return;
  }
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, vb::Left(message.DeviceID, 4), true) || found.empty()) {
    LogRefusedInput(portIndex, "siren message " + message.FileName + " for a device that does not exist; dropped",
                    message.DeviceID);
    return;
  }
  now = PortAt(portIndex);
  if (!now) return;
  if (found.front().Service != "S") {
    LogRefusedInput(portIndex, "siren message " + message.FileName + " for a device not served by a serial port; dropped",
                    message.DeviceID);
    now->State = kFinish;
    return;
  }
  now->Device = found.front();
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
    LogRefusedInput(portIndex,
                    !code ? "siren code is not three numbers of 0 to 255; message " + st.DeviceID + " dropped"
                          : "siren RTU address " + std::to_string(address) + " is outside 0 to 4095; message " +
                                st.DeviceID + " dropped",
                    st.MessageText);
    st.State = kFinish;
    return;
  }
  st.LineBuffer.clear();
  WritePort(portIndex, AmericanSignalFrame(*code, address));
  std::string text = SirenCommandText(*code);
  if (st.RetryCount > 0) text += " (Retry " + std::to_string(st.RetryCount) + ")";
  ShowPage(PageOf(st), text);
  st.Ticks = 0;
  st.State = kWait;
}

void Judge(PortState& st) {
  if (st.Ticks <= kAckWaitTicks) return;
  const bool acknowledged = IsAmericanSignalAck(st.LineBuffer);
  if (!acknowledged) {
    ++st.RetryCount;
    if (st.RetryCount < kMaxSends) {
      st.State = kSend;
      return;
    }
  }
  if (vb::Val(st.DeviceID) > 0) {
    // The code was read when it was sent.
    std::string text = SirenCommandText(ReadSirenCode(st.MessageText).value_or(SirenCode{}));
    if (st.RetryCount > 0) {
      text += acknowledged ? " (" + std::to_string(st.RetryCount) + " Retries)"
                           : " (No Response from Serial Card or RTU - " + std::to_string(st.RetryCount) + " Retries)";
    }
    ArchivePage(PageOf(st), text, !acknowledged, "1");
  }
  st.State = kFinish;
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
    case kWait: Judge(*st); break;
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
  return {.name = "ProcessAmericanSignal", .handler = ProcessAmericanSignal, .takesUnframed = true};
}

}  // namespace orv

#include "protocols/native.h"

#include <chrono>

#include "core/vb.h"
#include "protocols/equipment_state.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr int16_t kAckWaitTicks = 40;

bool OutputsResults(int portIndex) {
  return gSerialPorts[static_cast<size_t>(portIndex)].OutputResults == "1";
}

// One page request line; the answer "*" or "?99", or the status answer.
std::string AnswerLine(int portIndex, const std::string& line) {
  if (auto request = ReadPageRequest(portIndex, line, kNativeForm)) {
    const std::string id4 = FindRequestedDevice(request->id, kNativeForm.acceptsZero);
    if (id4.empty()) return "?99";
    return QueuePortText(portIndex, id4, request->text, PortPriority(portIndex)) ? "*" : "?99";
  }
  if (vb::UCase(vb::Left(line, 2)) == "RS") return NativeStatusReply(portIndex);
  return "?99";
}

void ProcessInput(int portIndex, PortState& st) {
  auto line = TakeLine(st);
  if (!line) return;
  ShowPortLine(portIndex, *line);
  const std::string reply = AnswerLine(portIndex, *line);
  if (OutputsResults(portIndex)) WriteReply(portIndex, reply);
}

// The page line's answer is judged once its wait is over (about 2 s).
constexpr std::chrono::milliseconds kAckWait{kAckWaitTicks * 50};

void SendPage(int portIndex, const QueueMessage& m) {
  PortState& st = gPortStates[static_cast<size_t>(portIndex)];
  st.DeviceID = m.DeviceID;
  st.Source = m.Source;
  st.MessageText = m.Text;
  st.QueueFile = QueueFileOf(m);
  // Only what answers this page's line may decide its result.
  BeginExchange(portIndex);
  if (vb::Trim(m.Text).empty()) return;
  const size_t idLength = gSerialPorts[static_cast<size_t>(portIndex)].IDLength;
  // The last IDLength digits of the ID, zero-padded to IDLength.
  std::string id = vb::Right(m.DeviceID, idLength);
  if (id.size() < idLength) id.insert(0, idLength - id.size(), '0');
  // The page line is the page itself, and it goes once: the line carries no
  // identity that would let the receiving end drop a copy. A line lost once
  // it has reached the driver fails the page (the equipment may hold it).
  // Sent to a silent receiving end too: the line is the only question it is
  // asked.
  WritePageBytes(portIndex, "P" + id + m.Text + st.Terminator);
  ShowPage(PageInHand(st), m.Text);
}

void JudgePage(int portIndex) {
  PortState& st = gPortStates[static_cast<size_t>(portIndex)];
  const size_t i = static_cast<size_t>(portIndex);
  const std::string answer = st.LineBuffer;
  st.LineBuffer.clear();
  if (vb::Trim(st.MessageText).empty()) {
    FailPortPage(portIndex, st.QueueFile, st.DeviceID, st.MessageText, FailureReason::kDeviceNA,
                 "the page has no text");
    return;
  }
  if (answer.empty()) {
    // Failed, never sent again; the end's silence is learned from the
    // pages that go (equipment_state.h), and an answer that comes late
    // decides no page.
    EquipmentUnanswered(i, EquipmentPiece::kMain);
    ExchangeUnanswered(portIndex, kAckWait);
    // A line that still waits to go out (a line that stopped taking it)
    // never reaches the end after its page has failed.
    DiscardPortOutput(portIndex);
    FailPortPage(portIndex, st.QueueFile, st.DeviceID, st.MessageText, FailureReason::kDeviceNA,
                 "the receiving end did not answer");
    return;
  }
  EquipmentAnswered(i, EquipmentPiece::kMain);
  if (answer[0] != '*') {
    FailPortPage(portIndex, st.QueueFile, st.DeviceID, st.MessageText, FailureReason::kDeviceNA,
                 "the receiving end answered \"" + PrintableBytes(answer) + "\"");
    return;
  }
  PortPageSent(PageInHand(st), st.MessageText, SentRow::kShownAlready);
}

}  // namespace

std::string NativeStatusReply(int portIndex) {
  return "*" + std::to_string(gSerialPorts[static_cast<size_t>(portIndex)].IDLength) + " V1.2";
}

void ProcessHarbeckProtocol(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (IsOutputPortIndex(portIndex)) {
    static const OutputRole role{.waitTicks = kAckWaitTicks, .send = SendPage, .judge = JudgePage};
    RunOutputStep(portIndex, role);
    return;
  }
  ProcessInput(portIndex, *st);
}

ProtocolHandlerEntry HarbeckProtocolEntry() {
  // Lines sent with CR LF read as lines sent with CR: the LF that opens the next one goes.
  return {.name = "ProcessHarbeckProtocol", .handler = ProcessHarbeckProtocol, .dropFromLine = '\n'};
}

}  // namespace orv

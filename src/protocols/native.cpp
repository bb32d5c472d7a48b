#include "protocols/native.h"

#include "core/vb.h"
#include "protocols/equipment_state.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "queue/queue_sweep.h"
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

// States of the output role (RunOutputStep): 1 the page line sent, its
// answer awaited; 2 the page held for the silent receiving end.
constexpr int16_t kAwaitAnswer = 1, kAwaitReceivingEnd = 2;

// Sends the line of the page the port holds and waits for its answer.
void SendLine(int portIndex, PortState& st) {
  // Only what answers this send may decide the page's result.
  st.LineBuffer.clear();
  st.RxBuffer.clear();
  const size_t idLength = gSerialPorts[static_cast<size_t>(portIndex)].IDLength;
  // The last IDLength digits of the ID, zero-padded to IDLength.
  std::string id = vb::Right(st.DeviceID, idLength);
  if (id.size() < idLength) id.insert(0, idLength - id.size(), '0');
  // The page line is the page itself: a line lost once it has reached the
  // driver fails the page (the equipment may hold it), never sent again.
  WritePageBytes(portIndex, "P" + id + st.MessageText + st.Terminator);
  ShowPage(PageInHand(st), st.MessageText);
  st.Ticks = 0;
  st.State = kAwaitAnswer;
}

void SendPage(int portIndex, const QueueMessage& m) {
  PortState& st = gPortStates[static_cast<size_t>(portIndex)];
  st.DeviceID = m.DeviceID;
  st.Source = m.Source;
  st.MessageText = m.Text;
  st.QueueFile = QueueFileOf(m);
  st.PageArrival = ArrivalOfPage(st.QueueFile);
  st.LineBuffer.clear();
  st.RxBuffer.clear();
  if (vb::Trim(m.Text).empty()) return;
  // A silent receiving end is asked again on its own clock, not once per page.
  if (EquipmentSilent(static_cast<size_t>(portIndex), EquipmentPiece::kMain)) {
    st.State = kAwaitReceivingEnd;
    return;
  }
  SendLine(portIndex, st);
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
    // Sent again until the receiving end is silent (three sends unanswered,
    // equipment_state.h); the page then waits for it.
    EquipmentUnanswered(i, EquipmentPiece::kMain);
    if (EquipmentSilent(i, EquipmentPiece::kMain)) st.State = kAwaitReceivingEnd;
    else SendLine(portIndex, st);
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

// State 2: the page waits for the silent receiving end, which its line asks
// again every 10 s; it fails (No Connect) once it and the silence have waited
// their time, looked at on every pass so that it fails when the status line
// promised.
void AwaitReceivingEnd(int portIndex) {
  PortState& st = gPortStates[static_cast<size_t>(portIndex)];
  const size_t i = static_cast<size_t>(portIndex);
  st.LineBuffer.clear();
  if (PageOutwaitedSilence(i, st.PageArrival)) {
    st.State = 0;
    DiscardPortOutput(portIndex);
    FailPortPage(portIndex, st.QueueFile, st.DeviceID, st.MessageText, FailureReason::kNoConnect,
                 SilentEquipmentWhy(EquipmentWho(i, EquipmentPiece::kMain)));
    return;
  }
  const bool silent = EquipmentSilent(i, EquipmentPiece::kMain);
  if (silent && !EquipmentAskDue(i, EquipmentPiece::kMain)) return;
  if (silent) EquipmentAsked(i, EquipmentPiece::kMain);
  SendLine(portIndex, st);
}

}  // namespace

std::string NativeStatusReply(int portIndex) {
  return "*" + std::to_string(gSerialPorts[static_cast<size_t>(portIndex)].IDLength) + " V1.2";
}

void ProcessHarbeckProtocol(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (IsOutputPortIndex(portIndex)) {
    static const OutputRole role{
        .waitTicks = kAckWaitTicks, .send = SendPage, .judge = JudgePage, .hold = AwaitReceivingEnd};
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

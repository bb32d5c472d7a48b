#include "protocols/native.h"

#include "core/vb.h"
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

void SendPage(int portIndex, const QueueMessage& m) {
  PortState& st = gPortStates[static_cast<size_t>(portIndex)];
  st.DeviceID = m.DeviceID;
  st.Source = m.Source;
  st.MessageText = m.Text;
  st.QueueFile = QueueFileOf(m);
  // Only what answers this page may decide its result.
  st.LineBuffer.clear();
  st.RxBuffer.clear();
  if (vb::Trim(m.Text).empty()) return;
  const size_t idLength = gSerialPorts[static_cast<size_t>(portIndex)].IDLength;
  // The last IDLength digits of the ID, zero-padded to IDLength.
  std::string id = vb::Right(m.DeviceID, idLength);
  if (id.size() < idLength) id.insert(0, idLength - id.size(), '0');
  // The page line is the page itself: a line lost once it has reached the
  // driver fails the page (the equipment may hold it), never sent again.
  WritePageBytes(portIndex, "P" + id + m.Text + st.Terminator);
  ShowPage(m, m.Text);
}

void JudgePage(int portIndex) {
  PortState& st = gPortStates[static_cast<size_t>(portIndex)];
  const std::string answer = st.LineBuffer;
  const bool failed = answer.empty() || answer[0] != '*';
  st.LineBuffer.clear();
  if (failed) {
    FailPortPage(portIndex, st.QueueFile, st.DeviceID, st.MessageText, FailureReason::kDeviceNA,
                 vb::Trim(st.MessageText).empty() ? "the page has no text"
                 : answer.empty()                 ? "the receiving end did not answer"
                                                  : "the receiving end answered \"" + PrintableBytes(answer) + "\"");
    return;
  }
  QueueMessage page;
  page.DeviceID = st.DeviceID;
  page.Source = st.Source;
  page.FileName = st.QueueFile;
  PortPageSent(page, st.MessageText, SentRow::kShownAlready);
}

}  // namespace

std::string NativeStatusReply(int portIndex) {
  return "*" + std::to_string(gSerialPorts[static_cast<size_t>(portIndex)].IDLength) + " V1.2";
}

void ProcessHarbeckProtocol(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (IsOutputPortIndex(portIndex)) {
    static const OutputRole role{kAckWaitTicks, SendPage, JudgePage};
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

/*
 * Pairs received lines into pages and writes queued pages out in the same two-line form. On input,
 * State and DeviceID carry the first line over to a later call: State 1 means that an ID is held
 * and the next line is its text. An output port runs SendLines through RunOutputStep and does not
 * reach that pairing.
 */
#include "protocols/comp2.h"

#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr int16_t kPauseTicks = 20;

bool HasHeader(const std::string& line) {
  if (line.size() < 3) return false;
  const char c = line[0];
  return (c == '\x7f' || c == '\xff') && line[1] == c && line[2] == c;
}

void SendLines(int portIndex, const QueueMessage& m) {
  if (vb::Trim(m.Text).empty()) {
    FailPortPage(portIndex, QueueFileOf(m), m.DeviceID, m.Text, FailureReason::kDeviceNA, "the page has no text");
    return;
  }
  const std::string& end = gPortStates[static_cast<size_t>(portIndex)].Terminator;
  const size_t idLength = gSerialPorts[static_cast<size_t>(portIndex)].IDLength;
  // The ID is fitted to the port's IDLength: "0100" leaves as "100" for a length of 3 and as
  // "000100" for a length of 6.
  std::string id = vb::Right(m.DeviceID, idLength);
  if (id.size() < idLength) id.insert(0, idLength - id.size(), '0');
  SendPortPage(portIndex, m, id + end + m.Text + end, {m.Text});
}

void ProcessInput(int portIndex, PortState& st) {
  auto taken = TakeLine(st, "\n");
  if (!taken) return;
  std::string line = *taken;
  if (HasHeader(line)) {
    // A header restarts the pairing even while an ID is held, so sender and receiver fall back
    // into step after a lost text line.
    st.State = 0;
    line.erase(0, 3);
  }
  if (st.State != 1) {
    const double v = vb::Val(line);
    // Only whole numbers from 0 to 9999 pass: "7" becomes "0007", while "12.5" is refused. The
    // range is tested before the cast to long. A refused line leaves State as it is, so the next
    // line is again read as an ID.
    if (vb::IsNumeric(line) && v >= 0 && v <= 9999 && v == static_cast<double>(static_cast<long>(v))) {
      st.DeviceID = vb::ZeroPad(static_cast<long>(v), 4);
      st.State = 1;
    } else {
      LogRefusedInput(portIndex, "no device ID line before the text", *taken);
    }
    return;
  }
  const std::string id4 = st.DeviceID;
  // The held ID is used up before the text is judged, so after a blank text or an unknown device
  // the next line must again be an ID.
  st.State = 0;
  st.DeviceID.clear();
  ShowPortLine(portIndex, line);
  if (vb::Trim(line).empty()) return;
  const std::string device = FindRequestedDevice(id4, true);
  if (device.empty()) return;  // shown above
  QueuePortText(portIndex, device, CutPortText(portIndex, line), PortPriority(portIndex));
}

}  // namespace

void ProcessCOMP2(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (IsOutputPortIndex(portIndex)) {
    static const OutputRole role{.waitTicks = kPauseTicks, .send = SendLines};
    RunOutputStep(portIndex, role);
    return;
  }
  ProcessInput(portIndex, *st);
}

ProtocolHandlerEntry COMP2Entry() { return {.name = "ProcessCOMP2", .handler = ProcessCOMP2}; }

}  // namespace orv

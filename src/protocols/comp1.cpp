/*
 * Links a serial port and the page queue in the direction the port's index selects: an output port
 * runs SendLine through RunOutputStep, while any other port turns at most one received line per
 * call into a page.
 */
#include "protocols/comp1.h"

#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"

namespace orv {

namespace {

constexpr int16_t kPauseTicks = 20;
const std::string kCOMP1Device = "0100";

void SendLine(int portIndex, const QueueMessage& m) {
  // A blank page fails here with a reason instead of leaving as an empty line.
  if (vb::Trim(m.Text).empty()) {
    FailPortPage(portIndex, QueueFileOf(m), m.DeviceID, m.Text, FailureReason::kDeviceNA, "the page has no text");
    return;
  }
  SendPortPage(portIndex, m, m.Text + gPortStates[static_cast<size_t>(portIndex)].Terminator, {m.Text});
}

}  // namespace

void ProcessCOMP1(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (IsOutputPortIndex(portIndex)) {
    static const OutputRole role{.waitTicks = kPauseTicks, .send = SendLine};
    RunOutputStep(portIndex, role);
    return;
  }
  auto line = TakeLine(*st, "\n");
  if (!line) return;
  ShowPortLine(portIndex, *line);
  // A blank line has been shown by now, but it pages nobody.
  if (vb::Trim(*line).empty()) return;
  const std::string id4 = FindRequestedDevice(kCOMP1Device, false);
  if (id4.empty()) return;  // shown above; the device is not configured
  QueuePortText(portIndex, id4, CutPortText(portIndex, *line), PortPriority(portIndex));
}

ProtocolHandlerEntry COMP1Entry() { return {.name = "ProcessCOMP1", .handler = ProcessCOMP1}; }

}  // namespace orv

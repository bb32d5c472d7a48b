#include "protocols/alarm_module.h"

#include "protocols/line_input.h"
#include "protocols/serial_ports.h"

namespace orv {

void ProcessAlarmModule(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  auto taken = TakeLine(*st, "\n");
  if (!taken || taken->empty()) return;
  const std::string& line = *taken;
  // Anything that is not a state line is the module's chatter: ignored.
  if (line.size() < 2 || line.compare(0, 2, "AS") != 0 || line.back() != '*') return;
  const bool digits = line.size() >= 6 && line[2] >= '0' && line[2] <= '9' && line[3] >= '0' && line[3] <= '9';
  const size_t input = digits ? static_cast<size_t>((line[2] - '0') * 10 + (line[3] - '0')) : 0;
  // The picture never changes its length: an input it does not hold is refused.
  if (!digits || input < 1 || input > st->AlarmStates.size()) {
    LogRefusedInput(portIndex,
                    "no alarm input of this number (the module has " + std::to_string(st->AlarmStates.size()) + ")",
                    line);
    return;
  }
  st->AlarmStates[input - 1] = line[4];
}

// The module may lead a report with a NUL; its port is read on every pass.
ProtocolHandlerEntry AlarmModuleEntry() {
  return {.name = "ProcessAlarmModule", .handler = ProcessAlarmModule, .readsWhenIdle = true, .dropsLeadingNul = true};
}

}  // namespace orv

#include "protocols/alarm_input_events.h"

#include "core/globals.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"

namespace orv {

void ApplyAlarmInputEvent(const EventStateChange& c) {
  if (c.kind != EventStateChange::kSetAlarmInput || c.port < 1 || static_cast<size_t>(c.port) > gPortStates.size())
    return;
  PortState& st = gPortStates[c.port - 1];
  // A standby keeps its ports closed, so no probe has filled the states: they
  // start from the port's configured alarm range, all normal.
  if (!gIsMasterServer && st.AlarmStates.empty() && st.FirstAlarmPoint == 0 &&
      static_cast<size_t>(c.port) <= gSerialPorts.size()) {
    const PortSettingsRecord& cfg = gSerialPorts[c.port - 1];
    if (cfg.AlarmCount > 0) {
      st.FirstAlarmPoint = cfg.AlarmStart;
      st.AlarmPointCount = cfg.AlarmCount;
      st.AlarmStates.assign(static_cast<size_t>(cfg.AlarmCount), '0');
    }
  }
  const int position = st.FirstAlarmPoint > 0 ? c.index + 1 - st.FirstAlarmPoint + 1 : c.position;
  // Only characters change, never the length of the states.
  if (position >= 1 && static_cast<size_t>(position) <= st.AlarmStates.size()) st.AlarmStates[position - 1] = c.value;
}

}  // namespace orv

/*
 * Places the state character of an alarm input event into its port's AlarmStates, after having the
 * port's range sized if needed, so that even the first event on a standby server can find a string
 * to write into.
 */
#include "protocols/alarm_input_events.h"

#include "core/globals.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"

namespace orv {

void SizeStandbyAlarmInputs(size_t portIndex) {
  if (gIsMasterServer || portIndex >= gPortStates.size() || portIndex >= gSerialPorts.size()) return;
  PortState& st = gPortStates[portIndex];
  if (!st.AlarmStates.empty() || st.FirstAlarmPoint != 0) return;
  const PortSettingsRecord& cfg = gSerialPorts[portIndex];
  if (cfg.AlarmCount > 0) {
    st.FirstAlarmPoint = cfg.AlarmStart;
    st.AlarmPointCount = cfg.AlarmCount;
    st.AlarmStates.assign(static_cast<size_t>(cfg.AlarmCount), '0');
  }
}

void ApplyAlarmInputEvent(const EventStateChange& c) {
  if (c.kind != EventStateChange::kSetAlarmInput || c.port < 1 || static_cast<size_t>(c.port) > gPortStates.size())
    return;
  SizeStandbyAlarmInputs(static_cast<size_t>(c.port - 1));
  PortState& st = gPortStates[c.port - 1];
  // With a first point of 101, index 102 is alarm point 103 and gives 102 + 1 - 101 + 1 = 3, the
  // third character. Without a known first point the event's own position is used.
  const int position = st.FirstAlarmPoint > 0 ? c.index + 1 - st.FirstAlarmPoint + 1 : c.position;
  // Only characters change, never the length of the states.
  if (position >= 1 && static_cast<size_t>(position) <= st.AlarmStates.size()) st.AlarmStates[position - 1] = c.value;
}

}  // namespace orv

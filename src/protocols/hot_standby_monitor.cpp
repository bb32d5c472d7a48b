/*
 * Each terminated line holding "!" sets the shared time stamp and then runs the hook, if one is
 * set.
 */
#include "protocols/hot_standby_monitor.h"

#include "core/server_state.h"

#include "protocols/line_input.h"
#include "protocols/serial_ports.h"

namespace orv {

TimePoint mMasterActivityDateTime{};

std::function<void()>& masterActivitySeenHook() {
  static std::function<void()> hook;
  return hook;
}

namespace {
// The hook goes too, so it must be set again after a reset.
const StateReset kHotStandbyMonitorReset([] {
  mMasterActivityDateTime = TimePoint{};
  masterActivitySeenHook() = nullptr;
});
}  // namespace

void ProcessHotStandbyMonitor(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  // Empties LineBuffer in every case; input behind the first terminator is dropped with it.
  auto line = TakeLine(*st, "\n");
  if (!line) return;
  // Nothing is shown, queued or answered: the line only proves the master alive.
  if (line->find('!') == std::string::npos) return;
  // Stamped first, so the hook already finds the new time.
  mMasterActivityDateTime = runtime().now();
  if (masterActivitySeenHook()) masterActivitySeenHook()();
}

ProtocolHandlerEntry HotStandbyMonitorEntry() {
  return {.name = "ProcessHotStandbyMonitor", .handler = ProcessHotStandbyMonitor};
}

}  // namespace orv

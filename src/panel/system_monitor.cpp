/*
 * Turns stored settings into a window place and back, builds the caption, and converts list rows
 * for printing. The placement functions work on the same five settings fields, so what one stores
 * the other checks against the screen at the next opening.
 */
#include "panel/system_monitor.h"

#include "core/globals.h"

namespace orv {

namespace {

int InRangeOr(int value, int limit, int fallback) { return value >= 0 && value <= limit ? value : fallback; }

}  // namespace

WindowPlacement SystemMonitorPlacement(const SystemSettings& s, const ScreenTwips& screen) {
  WindowPlacement p;
  p.maximised = s.SystemMonitorState == kWindowMaximised;
  p.x = InRangeOr(s.SystemMonitorLastX, screen.width, 0);
  p.y = InRangeOr(s.SystemMonitorLastY, screen.height, 0);
  // On a screen 15000 wide a stored 20000 gives 14500, while a stored 0 counts as in range and is
  // kept.
  p.width = InRangeOr(s.SystemMonitorWidth, screen.width, screen.width - 500);
  p.height = InRangeOr(s.SystemMonitorHeight, screen.height, screen.height - 500);
  return p;
}

void StoreSystemMonitorPlacement(int state, const WindowPlacement& place) {
  gSystemSettings.SystemMonitorState = static_cast<int16_t>(state == kWindowMinimised ? kWindowNormal : state);
  gSystemSettings.SystemMonitorLastX = place.x;
  gSystemSettings.SystemMonitorLastY = place.y;
  gSystemSettings.SystemMonitorWidth = place.width;
  gSystemSettings.SystemMonitorHeight = place.height;
}

std::string SystemMonitorCaption() {
  return std::string("System Monitor") + " - " + gProductName + (gIsMasterServer ? " - Master Mode" : " - Slave Mode");
}

std::vector<MonitorPrintRow> MonitorPrintRows(const std::vector<EventRow>& rows) {
  std::vector<MonitorPrintRow> out;
  out.reserve(rows.size());
  for (const EventRow& r : rows) {
    MonitorPrintRow p;
    // One unreadable date ends the whole conversion, so the caller gets either all rows or none.
    p.DateTime = ParseLegacyDateTime(r.texts[0]);
    p.Source = r.texts[1];
    p.DeviceNo = r.texts[3];
    p.Message = r.texts[4];
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace orv

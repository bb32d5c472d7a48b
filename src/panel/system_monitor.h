// The System Monitor's rules that need no window: where it opens, what it
// stores when it closes, its caption, and the rows its Print hands to the
// report table.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"
#include "monitor/event_report.h"
#include "reports/report_tables.h"

namespace orv {

// The smallest size the window can take, in twips each way.
constexpr int kSystemMonitorMinTwips = 6000;

// A window's place in twips.
struct WindowPlacement {
  bool maximised = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowPlacement&) const = default;
};

// Where the window opens: maximised when its stored state is 2; otherwise the
// stored left, top, width and height where each lies from 0 to the screen's
// size, else 0, 0, the screen's width less 500 and its height less 500.
WindowPlacement SystemMonitorPlacement(const SystemSettings& s, const ScreenTwips& screen);

// Window states as stored.
constexpr int kWindowNormal = 0;
constexpr int kWindowMinimised = 1;
constexpr int kWindowMaximised = 2;
// Keeps the window's state and place in the settings (not yet saved). A
// minimised window is stored as normal with its normal place, so that it
// opens where the operator last saw it.
void StoreSystemMonitorPlacement(int state, const WindowPlacement& place);

// "System Monitor - Orvanta - Master Mode" (or " - Slave Mode").
std::string SystemMonitorCaption();

// The list's rows as Print hands them to WriteMonitorTable: date (the row's
// date text read as a date), source, device number and message; the device
// type stays 0. Throws vb::VbException 13 for a date text that is no date.
std::vector<MonitorPrintRow> MonitorPrintRows(const std::vector<EventRow>& rows);

}  // namespace orv

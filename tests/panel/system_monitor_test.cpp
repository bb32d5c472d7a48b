// The System Monitor's rules without its window: where it opens, what it
// keeps when it closes (minimised: its normal place, state 0), its caption
// and the rows its Print hands over.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/vb.h"
#include "panel/system_monitor.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

// Checks the window's placement, caption and print rows as plain functions over gSystemSettings
// and the role global, with no window created. Placement runs both ways: stored settings become a
// WindowPlacement that fits the screen, and a closing window's state and place go back into the
// settings.
class SystemMonitorRules : public SharedStateTest {};

TEST_F(SystemMonitorRules, PlacementKeepsStoredValuesOnTheScreenOnly) {
  const ScreenTwips screen{19200, 14400};
  struct Case {
    int state, x, y, w, h;
    WindowPlacement expected;
  };
  // The limits are inclusive, so 14400 and 19200 are kept in the second case. One twip beyond, a
  // position falls back to 0 and a size to the screen less 500: 19200 gives 18700 and 14400 gives
  // 13900. State 1 opens as a normal window, and only state 2 sets the maximised flag.
  for (const Case& c : {
           Case{0, 1000, 2000, 9000, 8000, {false, 1000, 2000, 9000, 8000}},
           Case{0, 0, 14400, 19200, 0, {false, 0, 14400, 19200, 0}},
           Case{0, -1, 14401, 19201, -5, {false, 0, 0, 18700, 13900}},
           Case{1, -32000, -32000, 2400, 600, {false, 0, 0, 2400, 600}},
           Case{2, 500, 500, 9000, 8000, {true, 500, 500, 9000, 8000}},
       }) {
    SystemSettings s{};
    s.SystemMonitorState = static_cast<int16_t>(c.state);
    s.SystemMonitorLastX = c.x;
    s.SystemMonitorLastY = c.y;
    s.SystemMonitorWidth = c.w;
    s.SystemMonitorHeight = c.h;
    EXPECT_EQ(SystemMonitorPlacement(s, screen), c.expected) << c.x << "," << c.y;
  }
}

TEST_F(SystemMonitorRules, AMinimisedWindowIsStoredAsNormal) {
  StoreSystemMonitorPlacement(kWindowMinimised, {false, 1500, 1200, 9000, 7000});
  EXPECT_EQ(gSystemSettings.SystemMonitorState, 0);
  EXPECT_EQ(gSystemSettings.SystemMonitorLastX, 1500);
  EXPECT_EQ(gSystemSettings.SystemMonitorLastY, 1200);
  EXPECT_EQ(gSystemSettings.SystemMonitorWidth, 9000);
  EXPECT_EQ(gSystemSettings.SystemMonitorHeight, 7000);
  StoreSystemMonitorPlacement(kWindowMaximised, {false, 0, 0, 19200, 14000});
  EXPECT_EQ(gSystemSettings.SystemMonitorState, 2);
}

TEST_F(SystemMonitorRules, CaptionNamesTheMode) {
  gIsMasterServer = true;
  EXPECT_EQ(SystemMonitorCaption(), "System Monitor - Orvanta - Master Mode");
  gIsMasterServer = false;
  EXPECT_EQ(SystemMonitorCaption(), "System Monitor - Orvanta - Slave Mode");
}

TEST_F(SystemMonitorRules, PrintRowsReadTheDateTextAndLeaveTheTypeEmpty) {
  EventRow r;
  // The two-digit year 24 must be read as 2024, and 01 PM as hour 13.
  r.texts = {"03/05/24 01:02:03 PM", "Operator", "Standard Device", "0042", "Hello [Detailed Event Information: x]",
             "", "Standard Device"};
  const auto rows = MonitorPrintRows({r});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(vb::FormatDate(vb::FromOleDate(rows[0].DateTime), "mm/dd/yyyy hh:nn:ss"), "03/05/2024 13:02:03");
  EXPECT_EQ(rows[0].Source, "Operator");
  EXPECT_EQ(rows[0].DeviceType, 0);
  EXPECT_EQ(rows[0].DeviceNo, "0042");
  EXPECT_EQ(rows[0].Message, "Hello [Detailed Event Information: x]");
  r.texts[0] = "not a date";
  // An unreadable date stops the whole print list with an exception; no row is made with a
  // substitute date.
  EXPECT_THROW(MonitorPrintRows({r}), vb::VbException);
}

}  // namespace
}  // namespace orv::test

#include "console/status_line.h"

#include "core/delay.h"
#include "core/runtime.h"
#include "core/server_state.h"

namespace orv {

namespace {
std::string gStatusText;
std::string gStatusTip;
bool gStatusError = false;

void Show(const std::string& text, bool error, const std::string& tip) {
  gStatusText = text;
  gStatusError = error;
  if (statusLine().show) statusLine().show(text, error);
  if (tip != gStatusTip && statusLine().tip) statusLine().tip(tip);
  gStatusTip = tip;
}
}  // namespace

StatusLine& statusLine() {
  static StatusLine line;
  return line;
}

namespace {
const StateReset kStatusLineReset([] {
  gStatusText.clear();
  gStatusTip.clear();
  gStatusError = false;
  statusLine() = {};
});
}  // namespace

const std::string& StatusText() { return gStatusText; }
const std::string& StatusTip() { return gStatusTip; }
bool StatusIsError() { return gStatusError; }

void ReportStatus(const std::string& text, bool isError, int beeps, const std::string& tip) {
  if (beeps < 0) beeps = isError ? 3 : 0;
  Show(text, isError, tip);
  bool visible = statusLine().visible && statusLine().visible();
  if (visible) {
    for (int i = 0; i < beeps; ++i) {
      runtime().beep();
      Show(text, isError, tip);
      runtime().pumpEvents();
      DoDelay(15);
      if (isError) Show("", isError, {});
      runtime().pumpEvents();
      DoDelay(10);
    }
  }
  runtime().pumpEvents();
}

void DoDelay(long ticks) {
  clsDelay delay;
  delay.InitDelay(ticks);
  // The ticks are counted by the tick timer; should it not run (stopped at
  // exit), the monotonic clock ends the wait at about the same time.
  auto limit = runtime().steadyNow() + std::chrono::milliseconds(50 * (ticks + 2));
  while (!delay.DelayExpired() && runtime().steadyNow() < limit) runtime().waitEvents(50);
}

}  // namespace orv

#include "console/status_line.h"

#include "core/delay.h"
#include "core/runtime.h"
#include "core/server_state.h"

namespace orv {

namespace {
// What the line shows now.
std::string gStatusText;
std::string gStatusTip;
bool gStatusError = false;
// The last message, and the standing notice (empty: none).
std::string gMessage;
std::string gMessageTip;
bool gMessageError = false;
std::string gNotice;
std::string gNoticeTip;

void Show(const std::string& text, bool error, const std::string& tip) {
  gStatusText = text;
  gStatusError = error;
  if (statusLine().show) statusLine().show(text, error);
  if (tip != gStatusTip && statusLine().tip) statusLine().tip(tip);
  gStatusTip = tip;
}

// The line at rest: the notice while one stands, else the message.
void Settle() {
  if (!gNotice.empty()) Show(gNotice, true, gNoticeTip);
  else Show(gMessage, gMessageError, gMessageTip);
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
  gMessage.clear();
  gMessageTip.clear();
  gMessageError = false;
  gNotice.clear();
  gNoticeTip.clear();
  statusLine() = {};
});
}  // namespace

const std::string& StatusText() { return gStatusText; }
const std::string& StatusTip() { return gStatusTip; }
bool StatusIsError() { return gStatusError; }
const std::string& StatusMessage() { return gMessage; }

void ReportStatus(const std::string& text, bool isError, int beeps, const std::string& tip) {
  if (beeps < 0) beeps = isError ? 3 : 0;
  gMessage = text;
  gMessageError = isError;
  gMessageTip = tip;
  const bool visible = statusLine().visible && statusLine().visible();
  if (visible && beeps > 0) {
    for (int i = 0; i < beeps; ++i) {
      runtime().beep();
      Show(text, isError, tip);
      runtime().pumpEvents();
      DoDelay(15);
      if (isError) Show(gNotice, isError, gNoticeTip);
      runtime().pumpEvents();
      DoDelay(10);
    }
    if (isError) {
      gMessage.clear();
      gMessageTip.clear();
    }
  }
  Settle();
  runtime().pumpEvents();
}

void SetStatusNotice(const std::string& text, const std::string& tip) {
  // At the end of a notice the line comes back to the usual text: a message
  // the notice stood over is stale (an error's blinks have ended), and an
  // empty line tells the operator nothing.
  if (text.empty() && !gNotice.empty()) {
    gMessage = kUsualStatusText;
    gMessageTip.clear();
    gMessageError = false;
  }
  gNotice = text;
  gNoticeTip = text.empty() ? std::string() : tip;
  Settle();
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

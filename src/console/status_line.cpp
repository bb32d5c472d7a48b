#include "console/status_line.h"

#include <map>
#include <string>
#include <utility>

#include "core/runtime.h"
#include "core/server_state.h"
#include "core/steps.h"
#include "queue/page_reports.h"
#include "queue/queue_sweep.h"

namespace orv {

namespace {
// What the line shows now.
std::string gStatusText;
std::string gStatusTip;
bool gStatusError = false;
// The last message, and the standing notices (each with its tip), the line's
// notice made of them (empty: none stands).
std::string gMessage;
std::string gMessageTip;
bool gMessageError = false;
std::map<StatusNotice, std::pair<std::string, std::string>> gNotices;
std::string gNotice;
std::string gNoticeTip;
// The message whose blinks run: a newer message ends the blinks of the one
// before it.
int gBlinkRun = 0;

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
// The notices of the lower modules' lasting states.
const StateWiring kStatusNoticeHooks([] {
  ArchiveRefusalNoticeHook() = [](const std::string& text) { SetStatusNotice(StatusNotice::kArchiveRefused, text); };
  SetAsideNoticeHook() = [](const std::string& text, const std::string& tip) {
    SetStatusNotice(StatusNotice::kSetAside, text, tip);
  };
});

const StateReset kStatusLineReset([] {
  gStatusText.clear();
  gStatusTip.clear();
  gStatusError = false;
  gMessage.clear();
  gMessageTip.clear();
  gMessageError = false;
  gNotices.clear();
  gNotice.clear();
  gNoticeTip.clear();
  gBlinkRun = 0;
  statusLine() = {};
});
}  // namespace

const std::string& StatusText() { return gStatusText; }
const std::string& StatusTip() { return gStatusTip; }
bool StatusIsError() { return gStatusError; }
const std::string& StatusMessage() { return gMessage; }

namespace {

// A message's beeps and blinks, paced by the ticks: steps on a timer of their
// own, so that the pass that reported the message goes on at once.
Steps<> Blink(int run, std::string text, bool isError, int beeps, std::string tip) {
  for (int i = 0; i < beeps; ++i) {
    runtime().beep();
    Show(text, isError, tip);
    co_await TickPause(15);
    if (run != gBlinkRun) co_return false;
    if (isError) Show(gNotice, isError, gNoticeTip);
    co_await TickPause(10);
    if (run != gBlinkRun) co_return false;
  }
  if (isError) {
    gMessage.clear();
    gMessageTip.clear();
  }
  Settle();
  co_return true;
}

}  // namespace

void ReportStatus(const std::string& text, bool isError, int beeps, const std::string& tip) {
  if (beeps < 0) beeps = isError ? 3 : 0;
  gMessage = text;
  gMessageError = isError;
  gMessageTip = tip;
  const int run = ++gBlinkRun;
  const bool visible = statusLine().visible && statusLine().visible();
  if (visible && beeps > 0) {
    StartSteps(Blink(run, text, isError, beeps, tip));
    return;
  }
  Settle();
}

void SetStatusNotice(StatusNotice which, const std::string& text, const std::string& tip) {
  const auto stands = gNotices.find(which);
  if (text.empty()) {
    if (stands == gNotices.end()) return;
    gNotices.erase(stands);
  } else {
    // Set again as it stands: the line (an error's blink over it) stays.
    if (stands != gNotices.end() && stands->second == std::make_pair(text, tip)) return;
    gNotices[which] = {text, tip};
  }
  std::string notice, noticeTip;
  for (const auto& [kind, told] : gNotices) {
    notice += (notice.empty() ? "" : "  |  ") + told.first;
    if (!told.second.empty()) noticeTip += (noticeTip.empty() ? "" : "\n") + told.second;
  }
  // At the end of the last notice the line comes back to the usual text: a
  // message the notices stood over is stale (an error's blinks have ended),
  // and an empty line tells the operator nothing.
  if (notice.empty()) {
    gMessage = kUsualStatusText;
    gMessageTip.clear();
    gMessageError = false;
  }
  gNotice = std::move(notice);
  gNoticeTip = std::move(noticeTip);
  Settle();
}

}  // namespace orv

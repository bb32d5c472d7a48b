#include "core/message.h"

#include <memory>

#include "core/server_state.h"

namespace orv {

int gMessageResult = 0;
bool gMessageOptionValue = false;
int gMessageDefaultButton = 0;

namespace {
const StateReset kMessageReset([] {
  gMessageResult = 0;
  gMessageOptionValue = false;
  gMessageDefaultButton = 0;
});
}  // namespace

int ShowMessage(const MessageRequest& request) {
  int answer = runtime().showMessage(request);
  if (answer != kMsgAlreadyOpen) gMessageResult = answer;
  return answer;
}

namespace {

// While another message stands, the next try is this much later.
constexpr int kMessageRetryMs = 100;

// A single-shot pass that waits: it starts only at the top of the loop, never
// inside the pass that tells the message nor inside the yields of another (a
// posted callback would run at the next yield). While another message is
// open the message waits for it, and is tried again.
void ShowMessageAfter(const MessageRequest& request, int ms) {
  auto id = std::make_shared<Runtime::TimerId>(0);
  *id = runtime().startTimer(
      ms,
      [id, request] {
        runtime().stopTimer(*id);
        if (ShowMessage(request) == kMsgAlreadyOpen) ShowMessageAfter(request, kMessageRetryMs);
      },
      TimerPass::kWaits);
}

}  // namespace

void ShowMessageLater(const MessageRequest& request) { ShowMessageAfter(request, 0); }

int ShowMessage(const std::string& prompt, int buttons, int defaultButton, int icon, const std::string& caption,
                const std::string& optionText, bool optionValue, bool timeOutOn, int timeOutMs, bool tall,
                bool detailsOn, const std::string& details) {
  MessageRequest r;
  r.prompt = prompt;
  r.buttons = buttons;
  r.defaultButton = defaultButton;
  r.icon = icon;
  r.caption = caption;
  r.optionText = optionText;
  r.optionValue = optionValue;
  r.timeOutOn = timeOutOn;
  r.timeOutMs = timeOutMs;
  r.tall = tall;
  r.detailsOn = detailsOn;
  r.details = details;
  return ShowMessage(r);
}

}  // namespace orv

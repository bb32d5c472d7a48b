#include "core/message.h"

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

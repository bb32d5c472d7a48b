/*
 * Sends message requests to the runtime's dialog and keeps the latest answer in a global. The
 * scope objects form a stack through gTellingOnce: each constructor saves the pointer it finds and
 * its destructor puts it back, so scopes must end in the reverse order of their creation. An
 * OK-only message already told in the outermost scope is answered without reaching the runtime.
 */
#include "core/message.h"

#include <algorithm>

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

TellEachMessageOnce* gTellingOnce = nullptr;

}  // namespace

TellEachMessageOnce::TellEachMessageOnce() : outer_(gTellingOnce) { gTellingOnce = this; }
TellEachMessageOnce::~TellEachMessageOnce() { gTellingOnce = outer_; }

bool InUsersAction() { return gTellingOnce != nullptr; }

// Clearing the pointer also makes ShowMessage skip its repeat check, so a message the hidden
// action has told already still goes to the runtime.
OutsideUsersAction::OutsideUsersAction() : hidden_(gTellingOnce) { gTellingOnce = nullptr; }
OutsideUsersAction::~OutsideUsersAction() { gTellingOnce = hidden_; }

int ShowMessage(const MessageRequest& request) {
  if (gTellingOnce && request.buttons == 0) {
    // The outermost scope holds what was told: an inner one tells nothing
    // its press has told already.
    TellEachMessageOnce* scope = gTellingOnce;
    while (scope->outer_) scope = scope->outer_;
    std::vector<std::string>& told = scope->told_;
    if (std::find(told.begin(), told.end(), request.prompt) != told.end()) return kMsgOk;
    told.push_back(request.prompt);
  }
  int answer = runtime().showMessage(request);
  // An already-open answer leaves gMessageResult holding the answer of the message before.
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

// ShowMessage: the one message dialog of the system, answered by the runtime
// (the Qt dialog in the program, a script in tests).
#pragma once

#include <string>
#include <vector>

#include "core/runtime.h"

namespace orv {

// The answer of the last message and the state of its option box.
extern int gMessageResult;
extern bool gMessageOptionValue;
extern int gMessageDefaultButton;

// Returns 1 Ok, 2 Cancel, 3 time-out, 6 Yes, 7 No; -1 while another is open.
int ShowMessage(const std::string& prompt, int buttons = 0, int defaultButton = 0, int icon = 16,
                const std::string& caption = "", const std::string& optionText = "", bool optionValue = false,
                bool timeOutOn = false, int timeOutMs = 0, bool tall = false, bool detailsOn = false,
                const std::string& details = "");
int ShowMessage(const MessageRequest& request);
// A message that asks nothing and is shown later, from the top of the loop,
// never inside the pass that tells it, is told with Runtime::showNoticeLater.

// While one lives, a message that asks nothing (OK only) and is the same as
// one told since it began is not told again: it answers OK at once. One
// lives through each user's action (a press of a window's command, a
// window's loading): the reads and writes of one press tell a refusal they
// each meet once, and each press tells it again (InUsersAction).
class TellEachMessageOnce {
 public:
  TellEachMessageOnce();
  ~TellEachMessageOnce();
  TellEachMessageOnce(const TellEachMessageOnce&) = delete;
  TellEachMessageOnce& operator=(const TellEachMessageOnce&) = delete;

 private:
  friend int ShowMessage(const MessageRequest& request);
  std::vector<std::string> told_;
  TellEachMessageOnce* outer_;
};

// Whether a user's action is under way (a TellEachMessageOnce lives): a
// refusal it meets is told to it, however often it was told before, where a
// pass of the server that meets it again and again tells it once.
bool InUsersAction();
// While one lives (a pass of the runtime: a timer's, a descriptor's, a
// posted callback's) no user's action is under way, even where the pass
// runs inside the loop of an action's message dialog.
class OutsideUsersAction {
 public:
  OutsideUsersAction();
  ~OutsideUsersAction();
  OutsideUsersAction(const OutsideUsersAction&) = delete;
  OutsideUsersAction& operator=(const OutsideUsersAction&) = delete;

 private:
  TellEachMessageOnce* hidden_;
};

// Icon values.
constexpr int kIconCritical = 16;
constexpr int kIconQuestion = 32;
constexpr int kIconExclamation = 48;
constexpr int kIconInformation = 64;

}  // namespace orv

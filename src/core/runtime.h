// The runtime under all logic code: timers, the message pump, the clock and
// the one message dialog. The program runs it over Qt; tests run it over a
// simulated clock (SimRuntime), so hours of timer behaviour pass in milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace orv {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// Arguments of ShowMessage, in the order of its twelve parameters.
struct MessageRequest {
  std::string prompt;
  int buttons = 0;          // 0 Ok, 1 Ok+Cancel, 2 Cancel, 3 Yes+No+Cancel, 4 Yes+No
  int defaultButton = 0;    // 1, 2, 6 or 7; anything else leaves the focus alone
  int icon = 16;            // 16 critical, 32 question, 48 exclamation, 64 information
  std::string caption;      // blank: "Orvanta - System Message"
  std::string optionText;   // blank hides the option box
  bool optionValue = false;
  bool timeOutOn = false;
  int timeOutMs = 0;        // 1..32767
  bool tall = false;
  bool detailsOn = false;
  std::string details;
};

// Answer codes of ShowMessage.
enum MessageResult : int {
  kMsgAlreadyOpen = -1,
  kMsgOk = 1,
  kMsgCancel = 2,
  kMsgTimeOut = 3,
  kMsgYes = 6,
  kMsgNo = 7,
};

class Runtime {
 public:
  using TimerId = long;
  virtual ~Runtime() = default;

  // Starts a periodic timer; returns an id greater than 0.
  virtual TimerId startTimer(int intervalMs, std::function<void()> callback) = 0;
  virtual void stopTimer(TimerId id) = 0;
  // Runs pending events once (timers that are due fire inside this call).
  virtual void pumpEvents() = 0;
  // Wall-clock time ("Now").
  virtual TimePoint now() const = 0;
  // Blocks for a few milliseconds without pumping (the PC-card register pauses).
  virtual void sleepMs(int ms) = 0;
  // The message dialog; see ShowMessage in message.h.
  virtual int showMessage(const MessageRequest& request) = 0;
};

// The runtime in force. Always set: a SimRuntime is installed until the
// program or a test installs its own.
Runtime& runtime();
void setRuntime(Runtime* rt);

}  // namespace orv

// The runtime under all logic code: timers, the message pump, the clock and
// the one message dialog. The program runs it over Qt; tests run it over a
// simulated clock (SimRuntime), so hours of timer behaviour pass in milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace orv {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;
// A clock that only moves forward: intervals that must survive the wall clock
// being set (follow-ups, time-outs, the partner's silence) count on it.
using SteadyClock = std::chrono::steady_clock;
using SteadyTimePoint = SteadyClock::time_point;

// What a descriptor watch waits for (either or both).
enum FdEvents : int {
  kFdReadable = 1,
  kFdWritable = 2,
};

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
  bool operator==(const MessageRequest&) const = default;
};

// Whether the message has Ok as its only answer (a notice).
inline bool IsNotice(const MessageRequest& request) { return request.buttons < 1 || request.buttons > 4; }

// Answer codes of ShowMessage.
enum MessageResult : int {
  kMsgAlreadyOpen = -1,
  kMsgOk = 1,
  kMsgCancel = 2,
  kMsgTimeOut = 3,
  kMsgYes = 6,
  kMsgNo = 7,
};

// How the pass of a timer stands to the passes of other callbacks.
enum class TimerPass {
  // The pass may yield (pumpEvents) but never waits. It runs wherever it
  // falls due, inside the yields and the waits of other passes too: the tick
  // counter, the serial ports, the timed outputs.
  kYields,
  // The pass may wait (a pause or a time-out that loops over waitEvents: the
  // distributor's pacing, a dialogue with equipment). It starts only at the
  // top of the loop: when it falls due while another callback runs, it is
  // held, and runs once as soon as the outermost callback has returned. So a
  // wait never holds another timer's pass half done, and the timers that
  // yield go on running during it.
  kWaits,
};

// Everything runs on one thread, the user-interface thread: timer callbacks,
// descriptor callbacks and posted callbacks are all called from inside
// pumpEvents or waitEvents (or the program's own event loop), never from
// another thread.
//
// A wait that yields to the message loop never starves another timer: no
// pass that waits runs nested inside another callback's pass (TimerPass).
// Timer, descriptor and posted callbacks all count as passes. A modal
// message dialog is a loop of its own: the passes held below it may start
// inside it.
//
// What a user does never runs inside a pass: while a pass yields or waits,
// the user's input (keys, clicks) is held, and it is served at the top of
// the loop once the outermost pass has returned. So a window's action, and
// the message, question or dialog it opens, never holds a timer's pass half
// done, and the timers go on at their own pace while it stands. A notice
// that a pass shows (a message with Ok as its only answer) is shown from the
// top of the loop too, after the pass (showNoticeLater): the pass goes on as
// if it were read.
//
// Serial output: a port never blocks this thread for the length of a
// transmission. Its writes go into the port's own output queue; what the
// descriptor takes at once is written at once, the rest is drained by a
// kFdWritable watch that the port holds only while its queue is not empty.
class Runtime {
 public:
  using TimerId = long;
  using WatchId = long;
  virtual ~Runtime() = default;

  // Starts a periodic timer; returns an id greater than 0.
  virtual TimerId startTimer(int intervalMs, std::function<void()> callback, TimerPass pass) = 0;
  TimerId startTimer(int intervalMs, std::function<void()> callback) {
    return startTimer(intervalMs, std::move(callback), TimerPass::kYields);
  }
  virtual void stopTimer(TimerId id) = 0;
  // Runs what is pending once (posted callbacks, ready descriptors, timers
  // that are due) and returns. It never sleeps: a loop that waits for
  // something calls waitEvents instead.
  virtual void pumpEvents() = 0;
  // Blocks until an event arrives (a timer falls due, a callback is posted, a
  // watched descriptor becomes ready) or maxMs pass, and runs what is
  // pending. Every wait that yields to the message loop is a loop over this,
  // so a waiting loop never takes a whole processor.
  virtual void waitEvents(int maxMs) = 0;
  // True inside a pass while another timer's waiting pass (kWaits) fell due
  // and is held until the outermost pass returns. A long pass made of
  // independent pieces (the distributor's inbox files) ends at the next
  // boundary between two pieces, so that the held pass (the hot-standby
  // supervision, the minute schedule) is not kept waiting for the whole of it.
  virtual bool waitingPassHeld() const = 0;
  // Calls callback with the FdEvents that hold, on this thread, as long as
  // the descriptor stays ready for what events names (level-triggered).
  // Returns an id greater than 0. The callback may remove its own watch.
  virtual WatchId watchFd(int fd, int events, std::function<void(int readyEvents)> callback) = 0;
  virtual void unwatchFd(WatchId id) = 0;
  // Runs callback at the top of the loop, outside every pass: at once when
  // no pass runs, else once the outermost pass has returned (in the order
  // they came). What a pass starts that may open a dialog or end the program
  // goes through this.
  virtual void runAtTop(std::function<void()> callback) = 0;
  // Safe from any thread while this runtime lives: callback runs on the
  // user-interface thread at its next pump or wait. Other threads call it
  // only through PostToWindowThread, which never reaches a runtime gone.
  virtual void post(std::function<void()> callback) = 0;
  // Wall-clock time ("Now").
  virtual TimePoint now() const = 0;
  // The monotonic clock.
  virtual SteadyTimePoint steadyNow() const = 0;
  // Blocks for a few milliseconds without pumping (the PC-card register pauses).
  virtual void sleepMs(int ms) = 0;
  // The system's warning sound.
  virtual void beep() = 0;
  // The message dialog; see ShowMessage in message.h. Asked inside a pass, a
  // notice (Ok its only answer) goes to showNoticeLater and is answered
  // kMsgOk at once.
  virtual int showMessage(const MessageRequest& request) = 0;
  // Queues a notice for the top of the loop, whatever the depth of the
  // caller: it is shown from the loop itself, outside every pass and every
  // pump or wait (code that yields outside a pass is still on the stack),
  // once no message stands (a message that stands holds it, it is not
  // refused), in the order the notices were told. None holds its teller, and
  // none is lost: one told again while it waits is counted, not queued again,
  // and one past the bound is logged and counted (NoticeQueue).
  virtual void showNoticeLater(const MessageRequest& request) = 0;
};

// The runtime in force. Always set: a SimRuntime is installed until the
// program or a test installs its own. Asked on the user-interface thread.
Runtime& runtime();
// Installs rt (nullptr: the fallback). Once it returns, no other thread's
// post reaches the runtime it replaced, which may then be destroyed.
void setRuntime(Runtime* rt);
// The one way other threads (a mail check, a mail being sent, the folder
// workers, the audio player and capture) report to the user-interface
// thread: callback is posted to the runtime in force. Safe from any thread
// at any time: a post that comes after the program's runtime is gone (a
// worker that outlived the program's stop) goes to the fallback, whose loop
// never runs, and so is dropped.
void PostToWindowThread(std::function<void()> callback);

}  // namespace orv

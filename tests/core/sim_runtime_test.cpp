#include "core/sim_runtime.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/delay.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/notice_queue.h"
#include "core/timers.h"
#include "support/held_pass.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class SimRuntimeTest : public test::RuntimeTest {};


// A pseudo-terminal pair: the server side is watched, the peer side written
// by a thread in real time.
struct PtyPair {
  int peer = -1;
  int port = -1;
  PtyPair() {
    if (::openpty(&peer, &port, nullptr, nullptr, nullptr) != 0) return;
    termios t{};
    ::tcgetattr(port, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(port, TCSANOW, &t);
  }
  ~PtyPair() {
    if (peer >= 0) ::close(peer);
    if (port >= 0) ::close(port);
  }
};

TEST_F(SimRuntimeTest, PeerAnsweringInRealTimeBeatsASimulatedTimeOut) {
  PtyPair pty;
  ASSERT_GE(pty.port, 0);
  StartTickTimer(50);
  std::string got;
  auto watch = sim.watchFd(pty.port, kFdReadable, [&](int ready) {
    EXPECT_TRUE(ready & kFdReadable);
    char buf[64];
    ssize_t n = ::read(pty.port, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  });
  std::thread peer([&] {
    std::this_thread::sleep_for(30ms);
    [[maybe_unused]] ssize_t n = ::write(pty.peer, "OK\r", 3);
  });
  // The handler's wait: 3 s counted in ticks on the simulated clock.
  clsDelay delay;
  delay.InitDelay(60);
  auto start = sim.now();
  while (got.find('\r') == std::string::npos && !delay.DelayExpired()) sim.waitEvents(50);
  peer.join();
  sim.unwatchFd(watch);
  StopTickTimer();
  EXPECT_EQ(got, "OK\r");
  EXPECT_FALSE(delay.DelayExpired());
  EXPECT_LT(sim.now() - start, 3s);
}

TEST_F(SimRuntimeTest, SilentPeerEndsInTheTimeOut) {
  PtyPair pty;
  ASSERT_GE(pty.port, 0);
  StartTickTimer(50);
  int calls = 0;
  auto watch = sim.watchFd(pty.port, kFdReadable, [&](int) { ++calls; });
  clsDelay delay;
  delay.InitDelay(4);
  auto start = sim.now();
  while (!delay.DelayExpired()) sim.waitEvents(50);
  sim.unwatchFd(watch);
  StopTickTimer();
  EXPECT_EQ(calls, 0);
  EXPECT_GE(sim.now() - start, 200ms);
  EXPECT_LE(sim.now() - start, 300ms);
}

TEST_F(SimRuntimeTest, WaitMovesTheClockToTheNextTimerOrByItsBound) {
  int fired = 0;
  sim.startTimer(30, [&] { ++fired; });
  auto t0 = sim.now();
  sim.waitEvents(100);  // the timer comes first
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(sim.now() - t0, 30ms);
  sim.waitEvents(10);  // the bound comes first
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(sim.now() - t0, 40ms);
  // A pump runs what is due and does not move the clock.
  sim.pumpEvents();
  EXPECT_EQ(sim.now() - t0, 40ms);
  EXPECT_EQ(fired, 1);
}

TEST_F(SimRuntimeTest, PostedWorkRunsOnThePumpingThreadAndWakesAWait) {
  PtyPair pty;  // a watched descriptor makes the wait a real one
  ASSERT_GE(pty.port, 0);
  auto watch = sim.watchFd(pty.port, kFdReadable, [](int) {});
  std::thread::id ranOn;
  std::thread worker([&] {
    std::this_thread::sleep_for(20ms);
    sim.post([&] { ranOn = std::this_thread::get_id(); });
  });
  auto t0 = sim.now();
  auto real0 = std::chrono::steady_clock::now();
  while (ranOn == std::thread::id()) sim.waitEvents(60000);
  auto realSpent = std::chrono::steady_clock::now() - real0;
  worker.join();
  sim.unwatchFd(watch);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Woken by the post, not by the end of its bound (a minute): the clock
  // did not move.
  EXPECT_EQ(sim.now(), t0);
  EXPECT_LT(realSpent, 4s);
}

TEST_F(SimRuntimeTest, MonotonicClockIgnoresWallClockChanges) {
  auto s0 = sim.steadyNow();
  sim.setNow(sim.now() - std::chrono::hours(5));
  EXPECT_EQ(sim.steadyNow(), s0);
  sim.advance(2s);
  sim.waitEvents(100);
  sim.sleepMs(1);
  EXPECT_EQ(sim.steadyNow() - s0, 2101ms);
}

TEST_F(SimRuntimeTest, WatchRemovedInsideItsCallbackIsNotCalledAgain) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  [[maybe_unused]] ssize_t n = ::write(fds[1], "x", 1);
  int calls = 0;
  Runtime::WatchId id = 0;
  id = sim.watchFd(fds[0], kFdReadable, [&](int) {
    ++calls;
    sim.unwatchFd(id);
  });
  sim.pumpEvents();
  sim.pumpEvents();
  sim.advance(100ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sim.watchedDescriptors(), 0u);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// A wait inside a pass that is itself nested in another is counted: it held
// the pass below it for as long as it waited.
TEST_F(SimRuntimeTest, WaitNestedInsideAnotherPassIsCounted) {
  bool inner = false;
  Runtime::TimerId a = sim.startTimer(50, [&] { sim.pumpEvents(); });
  Runtime::TimerId b = sim.startTimer(50, [&] {
    if (inner) return;
    inner = true;
    sim.waitEvents(10);
  });
  sim.advance(60ms);
  sim.stopTimer(a);
  sim.stopTimer(b);
  EXPECT_EQ(sim.nestedWaits(), 1);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// A waiting pass that falls due inside another is held, the running pass
// sees it (not its own ticks) and ends at its next piece, and the held pass
// runs before the long one starts again.
TEST_F(SimRuntimeTest, HeldWaitingPassIsSeenAndGoesFirst) {
  test::HeldPassRig rig;
  rig.Start(sim, 200, 40, 500);
  sim.advance(2000ms);
  rig.Stop(sim);
  EXPECT_EQ(rig.shortInsideLong, 0);
  EXPECT_EQ(rig.longBeforeHeldRan, 0);
  EXPECT_EQ(rig.shortPasses, 4);
  EXPECT_GE(rig.longPassesCut, 3);
  EXPECT_GE(rig.longPassesWhole, 2);
  EXPECT_FALSE(sim.waitingPassHeld());  // outside every pass
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The notices told while a message stands (by a timer's pass, as it tells
// one, or for later; from the top for later) wait for it: none is lost, none
// shows inside a pass or inside its teller, and they show one after another
// in the order they were told, once it has closed. Passes go on meanwhile,
// and one that tells a notice while the first of them stands queues it last;
// one told while none stands shows after its pass too, not at its yield.
// The loop of a test is advance: a pump or a wait is code that yields.
TEST_F(SimRuntimeTest, NoticesToldWhileAMessageStandsShowAfterItInOrderNeverInAPass) {
  bool inPass = false;
  int ticks = 0;
  const auto notice = [](const std::string& prompt) {
    MessageRequest r;
    r.prompt = prompt;
    r.icon = kIconExclamation;
    return r;
  };
  std::vector<int> answersInPass;
  Runtime::TimerId t = sim.startTimer(50, [&] {
    inPass = true;
    ++ticks;
    if (ticks <= 4) answersInPass.push_back(sim.showMessage(notice("pass " + std::to_string(ticks))));
    if (ticks == 2) sim.showNoticeLater(notice("later 2"));
    sim.pumpEvents();  // the pass yields after telling
    inPass = false;
  });
  std::vector<std::string> shown;
  sim.onMessage = [&](const MessageRequest& r) {
    shown.push_back(r.prompt + (inPass ? " (inside a pass)" : ""));
    if (r.prompt == "Go on?") {
      sim.advance(120ms);  // two ticks while the question stands
      sim.showNoticeLater(notice("top"));
      sim.advance(10ms);
      return kMsgYes;
    }
    if (r.prompt == "pass 1") sim.advance(50ms);  // the third tick while the first notice stands
    return kMsgOk;
  };
  MessageRequest question = notice("Go on?");
  question.buttons = 4;
  EXPECT_EQ(sim.showMessage(question), kMsgYes);
  // Closed, and nothing shown by its teller, nor by code that yields
  // outside a pass (it is still on the stack): the notices show from the
  // loop.
  EXPECT_EQ(shown, std::vector<std::string>{"Go on?"});
  sim.pumpEvents();
  sim.waitEvents(0);
  EXPECT_EQ(shown, std::vector<std::string>{"Go on?"});
  sim.advance(0ms);
  EXPECT_EQ(shown, (std::vector<std::string>{"Go on?", "pass 1", "pass 2", "later 2", "top", "pass 3"}));
  // No message stands as the fourth pass tells its notice and yields: it
  // shows after the pass all the same.
  sim.advance(50ms);
  sim.stopTimer(t);
  EXPECT_EQ(shown, (std::vector<std::string>{"Go on?", "pass 1", "pass 2", "later 2", "top", "pass 3", "pass 4"}));
  // Each pass went on at once, as if its notice were read.
  EXPECT_EQ(answersInPass, (std::vector<int>{kMsgOk, kMsgOk, kMsgOk, kMsgOk}));
  EXPECT_EQ(sim.messages.size(), 7u);
}


// A fault met at each pass (a page that cannot be written, a mail tried
// again) tells the same notice at each: while a message stands, it waits
// once, however often it is told, and shows once after it, saying how many
// times it was told. One told anew after it had shown waits again.
TEST_F(SimRuntimeTest, TheSameNoticeToldAThousandTimesWhileAMessageStandsWaitsOnce) {
  MessageRequest fault;
  fault.prompt = "Queue file 000154321_PC001.NP5 cannot be written.";
  fault.icon = kIconCritical;
  int told = 0;
  Runtime::TimerId t = sim.startTimer(10, [&] {
    if (told == 1000) return;
    ++told;
    // Every other one as the pass tells it, the others for later.
    if (told % 2 == 0) sim.showMessage(fault);
    else sim.showNoticeLater(fault);
  });
  std::vector<std::string> shown;
  sim.onMessage = [&](const MessageRequest& r) {
    shown.push_back(r.prompt);
    if (r.prompt == "Go on?") {
      sim.advance(10000ms);
      EXPECT_EQ(told, 1000);
      return kMsgYes;
    }
    return kMsgOk;
  };
  MessageRequest question;
  question.prompt = "Go on?";
  question.buttons = 4;
  EXPECT_EQ(sim.showMessage(question), kMsgYes);
  sim.advance(100ms);
  EXPECT_EQ(shown, (std::vector<std::string>{"Go on?", fault.prompt + "\n\n(This notice was told 1000 times while it waited.)"}));
  told = 999;
  sim.advance(10ms);
  sim.stopTimer(t);
  sim.advance(10ms);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2], fault.prompt);
}

// Faults of many kinds while a message stands: the first that wait are kept,
// in the order told, and the others are written in the error log as they are
// told and counted in one notice after them. A critical one past the bound is
// shown all the same: it takes the place of the last plain notice that
// waited, which is logged and counted instead; where only critical ones wait,
// it waits after them. Once they have shown, a notice told waits again.
TEST_F(SimRuntimeTest, NoticesPastTheBoundAreLoggedAndCountedAndACriticalOneIsShown) {
  std::vector<std::string> shown;
  const auto fault = [](int n, int icon = kIconInformation) {
    MessageRequest r;
    r.prompt = "Fault " + std::to_string(n);
    r.icon = icon;
    return r;
  };
  std::vector<int> icons;
  std::function<void()> tell;
  sim.onMessage = [&](const MessageRequest& r) {
    shown.push_back(r.prompt);
    icons.push_back(r.icon);
    if (r.prompt == "Go on?") tell();
    return kMsgOk;
  };
  MessageRequest question;
  question.prompt = "Go on?";
  question.buttons = 1;
  const size_t kept = NoticeQueue::kBound;
  tell = [&] {
    for (int n = 1; n <= 1000; ++n) sim.showNoticeLater(fault(n, n == 500 ? kIconCritical : kIconInformation));
  };
  sim.showMessage(question);
  sim.advance(0ms);
  ASSERT_EQ(shown.size(), 1 + kept + 1);
  for (size_t n = 1; n < kept; ++n) EXPECT_EQ(shown[n], "Fault " + std::to_string(n));
  EXPECT_EQ(shown[kept], "Fault 500");
  EXPECT_EQ(icons[kept], kIconCritical);
  EXPECT_EQ(shown.back(), std::to_string(1000 - kept) + " more notices were told while " + std::to_string(kept) +
                              " others waited to be shown. They are not shown; each is written in the error log.");
  const std::string log = test::ReadText(programDir.file(gAppName + ".log"));
  size_t lines = 0;
  for (size_t at = log.find("Notice not shown"); at != std::string::npos; at = log.find("Notice not shown", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1000 - kept);
  EXPECT_EQ(log.find("Fault " + std::to_string(kept - 1) + "\"\r\n"), std::string::npos);
  EXPECT_NE(log.find("Fault " + std::to_string(kept) + "\"\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Fault 500\"\r\n"), std::string::npos);
  EXPECT_NE(log.find("Fault 1000\"\r\n"), std::string::npos);
  sim.showNoticeLater(fault(1));
  sim.advance(0ms);
  EXPECT_EQ(shown.back(), "Fault 1");

  // Every one that waits critical: the next critical one waits after them.
  shown.clear();
  tell = [&] {
    for (int n = 1; n <= static_cast<int>(kept) + 2; ++n) sim.showNoticeLater(fault(n, kIconCritical));
  };
  sim.showMessage(question);
  sim.advance(0ms);
  ASSERT_EQ(shown.size(), 1 + kept + 2);
  EXPECT_EQ(shown.back(), "Fault " + std::to_string(kept + 2));
}

}  // namespace
}  // namespace orv

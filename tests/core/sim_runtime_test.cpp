#include "core/sim_runtime.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/delay.h"
#include "core/globals.h"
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
  while (ranOn == std::thread::id()) sim.waitEvents(5000);
  auto realSpent = std::chrono::steady_clock::now() - real0;
  worker.join();
  sim.unwatchFd(watch);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Woken by the post, not by the end of its bound: the clock did not move.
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

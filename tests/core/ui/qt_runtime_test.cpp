#include "core/ui/qt_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace orv {
namespace {

using namespace std::chrono_literals;

TEST(QtRuntimeTest, WaitReturnsByItsBoundWithoutTakingAProcessor) {
  QtRuntime rt;
  auto t0 = std::chrono::steady_clock::now();
  std::clock_t c0 = std::clock();
  for (int i = 0; i < 5; ++i) rt.waitEvents(20);
  auto spent = std::chrono::steady_clock::now() - t0;
  double cpuMs = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  // Five waits of 20 ms: they block, they do not spin.
  double wallMs = std::chrono::duration<double, std::milli>(spent).count();
  EXPECT_GE(wallMs, 80.0);
  EXPECT_LT(cpuMs, wallMs / 2);
}

TEST(QtRuntimeTest, PostedWorkFromAnotherThreadWakesTheWait) {
  QtRuntime rt;
  bool ran = false;
  std::thread::id ranOn;
  std::thread worker([&] {
    std::this_thread::sleep_for(10ms);
    rt.post([&] {
      ran = true;
      ranOn = std::this_thread::get_id();
    });
  });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!ran && std::chrono::steady_clock::now() < deadline) rt.waitEvents(10000);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QtRuntimeTest, WatchedDescriptorCallsBackUntilRemoved) {
  QtRuntime rt;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  Runtime::WatchId id = rt.watchFd(fds[0], kFdReadable, [&](int ready) {
    EXPECT_EQ(ready, kFdReadable);
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (got.size() >= 2) rt.unwatchFd(id);
  });
  [[maybe_unused]] ssize_t w = ::write(fds[1], "a", 1);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got.size() < 1 && std::chrono::steady_clock::now() < deadline) rt.waitEvents(1000);
  w = ::write(fds[1], "bc", 2);
  while (got.size() < 2 && std::chrono::steady_clock::now() < deadline) rt.waitEvents(1000);
  EXPECT_EQ(got.substr(0, 2), "ab");
  // Removed: more input is no longer read.
  w = ::write(fds[1], "d", 1);
  rt.waitEvents(30);
  EXPECT_EQ(got.find('d'), std::string::npos);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(QtRuntimeTest, TimersFireInsideAWait) {
  QtRuntime rt;
  int fired = 0;
  auto id = rt.startTimer(5, [&] { ++fired; });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (fired < 3 && std::chrono::steady_clock::now() < deadline) rt.waitEvents(1000);
  rt.stopTimer(id);
  EXPECT_GE(fired, 3);
  auto a = rt.steadyNow();
  auto b = std::chrono::steady_clock::now();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace orv

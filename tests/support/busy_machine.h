// What lets a check of the time the program takes hold on a loaded machine
// (the sanitizers, and other builds and tests beside on the same cores):
// the slack such a check gives above what the program itself may take (its
// bounds), and the processor time of the window's thread, which a loaded
// machine does not lengthen.
#pragma once

#include <pthread.h>
#include <time.h>

#include <chrono>

namespace orv::test {

// A loaded machine has been seen to add three seconds to a press's answer.
// The fault a check with this slack guards is made to take far longer (a
// call held by a share until it is let go, a minute on).
constexpr std::chrono::seconds kBusyMachineSlack{5};

// The most processor time a window test lets the window's thread spend
// while a key waits, when a long work goes on beside the window: a right
// window spends under 70 ms of it in the release build, about ten times
// that under the sanitizers (copying what the work is given), where the
// work itself done on the window's thread takes seconds of it (3.6 s for
// the System Monitor's print of 50,000 rows in the release build) and ten
// times that under the sanitizers. A loaded machine adds nothing to it.
constexpr double kWindowWorkMs = 2000;

// The processor time of the thread that made it (the window's, in a window
// test), read from any thread: what that thread spent on work. A thread that
// waits for a processor, or in a call that blocks, spends none, so this
// does not tell a thread held in a share that hangs (its wall time does).
class ThreadProcessorTime {
 public:
  ThreadProcessorTime() { pthread_getcpuclockid(pthread_self(), &clock_); }
  double Ms() const {
    timespec t{};
    clock_gettime(clock_, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
  }

 private:
  clockid_t clock_ = CLOCK_THREAD_CPUTIME_ID;
};

}  // namespace orv::test

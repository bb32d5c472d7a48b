// The pages' pass of a test: a timer of the program's runtime every 2 s on
// the window's thread (as the queue's timer sends pages), and the longest gap
// between two of its runs, from the start to the last look.
#pragma once

#include <algorithm>
#include <chrono>

#include "core/runtime.h"

namespace orv::test {

class PagePasses {
 public:
  explicit PagePasses(Runtime& rt) : rt_(rt), last_(std::chrono::steady_clock::now()) {
    id_ = rt_.startTimer(2000, [this] { Mark(); });
  }
  ~PagePasses() { rt_.stopTimer(id_); }
  void Mark() {
    const auto now = std::chrono::steady_clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
    ++runs_;
  }
  double longestMs() {
    const auto now = std::chrono::steady_clock::now();
    return std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
  }
  int runs() const { return runs_; }

 private:
  Runtime& rt_;
  Runtime::TimerId id_ = 0;
  std::chrono::steady_clock::time_point last_;
  double longest_ = 0;
  int runs_ = 0;
};

}  // namespace orv::test

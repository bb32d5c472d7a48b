// A folder whose pieces of work and looks wait, as every call into a share
// that hangs waits, until the test lets them go: FolderCallHook holds each
// call into the folder for which when (asked on the folder's thread) holds.
// The hook is set while one lives; the calls are let go at Release, or when
// it goes out of scope.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/folder_probe.h"

namespace orv::test {

class HeldFolder {
 public:
  explicit HeldFolder(const std::string& folder, std::function<bool()> when = {}) {
    FolderCallHook() = [state = state_, folder, when = std::move(when)](const std::string& called) {
      if (called != folder || (when && !when())) return;
      std::unique_lock<std::mutex> lock(state->m);
      state->cv.wait(lock, [&] { return !state->held; });
    };
  }
  ~HeldFolder() { Release(); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Lets every call held, and every later one, go on.
  void Release() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->held = false;
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool held = true;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orv::test

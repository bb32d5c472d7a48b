#include "core/runtime.h"

#include <atomic>
#include <mutex>

#include "core/sim_runtime.h"

namespace orv {

namespace {
std::atomic<Runtime*> gRuntime{nullptr};
// Held by a post from another thread for the whole of its call, and by the
// change of runtime: a runtime replaced is never reached by a post after.
std::mutex& PostMutex() {
  static std::mutex m;
  return m;
}
Runtime& Fallback() {
  static SimRuntime fallback;
  return fallback;
}
}  // namespace

Runtime& runtime() {
  Runtime* rt = gRuntime.load(std::memory_order_acquire);
  return rt ? *rt : Fallback();
}

void setRuntime(Runtime* rt) {
  std::lock_guard<std::mutex> lock(PostMutex());
  gRuntime.store(rt, std::memory_order_release);
}

void PostToWindowThread(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(PostMutex());
  runtime().post(std::move(callback));
}

}  // namespace orv

#include "core/runtime.h"

#include "core/sim_runtime.h"

namespace orv {

namespace {
Runtime* gRuntime = nullptr;
}

Runtime& runtime() {
  if (!gRuntime) {
    static SimRuntime fallback;
    gRuntime = &fallback;
  }
  return *gRuntime;
}

void setRuntime(Runtime* rt) { gRuntime = rt; }

}  // namespace orv

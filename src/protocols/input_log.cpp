#include "protocols/input_log.h"

#include <chrono>
#include <map>
#include <utility>

#include "core/log.h"
#include "protocols/line_input.h"
#include "core/runtime.h"
#include "core/server_state.h"

namespace orv {

namespace {

struct Window {
  SteadyTimePoint logged{};
  long count = 0;  // dropped since the last entry, the current one included
};

std::map<std::pair<int, std::string>, Window>& Windows() {
  static std::map<std::pair<int, std::string>, Window> windows;
  return windows;
}

const StateReset kReset([] { Windows().clear(); });

}  // namespace

void LogDroppedInput(int portIndex, const std::string& reason, const std::string& input) {
  const SteadyTimePoint now = runtime().steadyNow();
  auto [it, fresh] = Windows().try_emplace({portIndex, reason});
  Window& w = it->second;
  ++w.count;
  if (!fresh && now - w.logged < std::chrono::minutes(1)) return;
  LogRefusedInput(portIndex,
                  w.count > 1 ? reason + " (" + std::to_string(w.count) + " inputs since the last entry)" : reason,
                  input);
  w.logged = now;
  w.count = 0;
}

}  // namespace orv

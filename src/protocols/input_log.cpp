#include "protocols/input_log.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <utility>

#include "core/log.h"
#include "core/runtime.h"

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

std::string Printable(const std::string& input) {
  std::string out;
  for (unsigned char c : input.substr(0, 200)) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      out += buf;
    }
  }
  if (input.size() > 200) out += "...";
  return out;
}

}  // namespace

void LogDroppedInput(int portIndex, const std::string& reason, const std::string& input) {
  const SteadyTimePoint now = runtime().steadyNow();
  auto [it, fresh] = Windows().try_emplace({portIndex, reason});
  Window& w = it->second;
  ++w.count;
  if (!fresh && now - w.logged < std::chrono::minutes(1)) return;
  LogError(reason + ", COM:" + std::to_string(portIndex) + ", Dropped:" + std::to_string(w.count) +
               ", ProcessedInput:" + Printable(input),
           "ID151", false);
  w.logged = now;
  w.count = 0;
}

void ResetDroppedInputLog() { Windows().clear(); }

}  // namespace orv

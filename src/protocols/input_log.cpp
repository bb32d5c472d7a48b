#include "protocols/input_log.h"

#include <chrono>
#include <map>
#include <utility>

#include "core/log.h"
#include "protocols/line_input.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"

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

const StateReset kInputLogReset([] { Windows().clear(); });

// Counts one dropped input of the port under key; true when an entry is due
// (the first, or a minute since the last), with count the inputs it stands for.
bool EntryDue(int portIndex, const std::string& key, long& count) {
  const SteadyTimePoint now = runtime().steadyNow();
  auto [it, fresh] = Windows().try_emplace({portIndex, key});
  Window& w = it->second;
  ++w.count;
  if (!fresh && now - w.logged < std::chrono::minutes(1)) return false;
  count = w.count;
  w.logged = now;
  w.count = 0;
  return true;
}

// The entry itself: port number, protocol, reason, the bytes as received.
void WriteRefusedInput(int portIndex, const std::string& reason, std::string_view bytes) {
  LogError("Serial port " + std::to_string(portIndex + 1) + ", " + ProtocolNameOf(portIndex) + ": " + reason +
               ": " + PrintableBytes(bytes),
           "ID151", false);
}

}  // namespace

void LogRefusedInput(int portIndex, const std::string& reason, std::string_view bytes) {
  long count = 0;
  if (!EntryDue(portIndex, reason, count)) return;
  const std::string counted =
      count > 1 ? reason + " (" + std::to_string(count) + " inputs since the last entry)" : reason;
  WriteRefusedInput(portIndex, counted, bytes);
}

void LogOverlongLine(int portIndex, size_t length, size_t limit, const std::string& start) {
  long count = 0;
  // The key cannot be one of the handlers' reasons.
  if (!EntryDue(portIndex, std::string("\x01overlong line"), count)) return;
  std::string text = "a line of " + vb::FormatNumber(static_cast<double>(length), "#,##0") +
                     " characters, longer than " + vb::FormatNumber(static_cast<double>(limit), "#,##0") +
                     ", was discarded";
  if (count > 1) text += " (" + std::to_string(count) + " such lines since the last entry)";
  WriteRefusedInput(portIndex, text, start);
}

}  // namespace orv

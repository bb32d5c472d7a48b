// The role a data folder's "Mode.txt" gives the server that owns the folder:
// one decimal line, written by that server as its role changes and read by
// its partner (the hot-standby supervision, a backup into that folder).
#pragma once

#include <cstdint>
#include <string>

namespace orv {

// Role numbers written into Mode.txt.
constexpr uint8_t kModeShutDown = 0;
constexpr uint8_t kModeActiveMaster = 1;
constexpr uint8_t kModeNotActive = 2;

// The role on the first line of a Mode.txt text (0 when not numeric); a value that does not fit a byte raises error 6.
uint8_t ModeFromText(const std::string& text);

}  // namespace orv

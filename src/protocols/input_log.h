// Refused serial input in its one form of log entry (LogRefusedInput, in
// line_input.h), at most one entry per port and reason a minute (by the
// monotonic clock), each with the number of inputs refused for that reason
// since the previous entry, so a noisy line cannot flood the error log,
// whatever its protocol.
#pragma once

#include <cstddef>
#include <string>

namespace orv {

// A line longer than any protocol carries, discarded whole by the framing:
// its length (terminator included), the limit it went past, and its start.
// Logged in the same way, once per port and minute with the count, saying
// "a line of 3,368 characters, longer than 999, was discarded".
void LogOverlongLine(int portIndex, size_t length, size_t limit, const std::string& start);

}  // namespace orv

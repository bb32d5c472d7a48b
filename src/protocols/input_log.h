// Serial input that a handler drops, in the one form of refused input
// (LogRefusedInput), at most one entry per port and reason a minute (by the
// monotonic clock), each with the number of inputs dropped for that reason
// since the previous entry, so a noisy line cannot flood the error log.
#pragma once

#include <string>

namespace orv {

// reason: a short fixed text ("Bad checksum", "Err #:13 - Type mismatch");
// input: what was dropped.
void LogDroppedInput(int portIndex, const std::string& reason, const std::string& input);

// A line longer than any protocol carries, discarded whole by the framing:
// its length (terminator included), the limit it went past, and its start.
// Logged in the same way, once per port and minute with the count, saying
// "a line of 3,368 characters, longer than 999, was discarded".
void LogOverlongLine(int portIndex, size_t length, size_t limit, const std::string& start);

}  // namespace orv

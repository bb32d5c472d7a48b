// What a failed page leaves for the operator, as the tests of the outputs
// read it: the System Monitor's rows by kind and the error log's lines.
#pragma once

#include <set>
#include <string>

#include "monitor/event_report.h"

namespace orv::test {

inline constexpr const char* kFailedSourceName = "NA/Failed";

// The device IDs of the System Monitor's failure rows.
template <typename Monitor>
std::multiset<std::string> FailureRowDevices(const Monitor& monitor) {
  std::multiset<std::string> out;
  for (const EventRow& row : monitor.rows)
    if (row.texts[1] == kFailedSourceName) out.insert(row.texts[3]);
  return out;
}

// The other rows: source and device ID.
template <typename Monitor>
std::multiset<std::string> OtherRows(const Monitor& monitor) {
  std::multiset<std::string> out;
  for (const EventRow& row : monitor.rows)
    if (row.texts[1] != kFailedSourceName) out.insert(row.texts[1] + " " + row.texts[3]);
  return out;
}

// How many times text stands in log.
inline size_t Occurrences(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

// The log line of the one failed-page path for the queue file name.
inline std::string FailedPageLine(const std::string& name, const std::string& why) {
  return "Queue file " + name + " was not sent: " + why + "; archived as a failed page.";
}

}  // namespace orv::test

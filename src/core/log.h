// The error log (gAppName + ".log") and the status log "Error.txt", both
// append-only files of the program folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/record_io.h"
#include "core/vb.h"

namespace orv {

// Appends one entry to the error log. Never fails and never throws.
void LogError(const std::string& text, const std::string& tag, bool context = true) noexcept;
// The usual entry of a trapped error: "Err #:" & number & " - " & description.
inline void LogError(const vb::VbError& e, const std::string& tag) { LogError(e.text(), tag, true); }

// What the windows add to an entry written with context: the loaded windows
// in load order and the control with the focus (empty when none).
struct LogContext {
  std::vector<std::string> openForms;
  std::string activeControl;
};
void SetLogContextProvider(std::function<LogContext()> provider);

// One 283-byte entry of "Error.txt".
struct StatusRecord {
  static constexpr size_t kSize = 283;
  std::string Code;      // 10: three digits, then blanks
  bool Active = false;   // 16-bit Boolean
  std::string DateTime;  // 20: "MM/DD/YY HH:MM:SS"
  std::string Message;   // 250
  RecordBuffer ToBytes() const;
};
// Appends the record to "Error.txt". Never fails and never throws.
void WriteStatusRecord(const StatusRecord& rec) noexcept;

}  // namespace orv

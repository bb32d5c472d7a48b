// The error log (gAppName + ".log") and the status log "Error.txt", both
// append-only files of the program folder.
#pragma once

#include <exception>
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

// Runs one step of a pass whose failure is logged under tag and goes no
// further: a trapped error with its number, any other exception as error 5.
// (The tag becomes a string only when there is something to log: passes
// run their steps by the thousand.)
template <typename Tag, typename F>
void LoggedStep(const Tag& tag, F&& body) {
  try {
    body();
  } catch (const vb::VbException& e) {
    LogError(e.error, tag);
  } catch (const std::exception& e) {
    LogError(std::string("Err #:5 - ") + e.what(), tag);
  }
}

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

// Rules shared by the list windows of numbered record tables and their edit
// dialogs: the copy-to-range fields and checks, and the staged save that
// writes one record before the table sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/record_io.h"

namespace orv {

// A message of a check: the text with ShowMessage's buttons, default button
// and icon, and the control (by name) that gets the focus after it.
struct RecordNotice {
  std::string text;
  int buttons = 0;
  int defaultButton = 0;
  int icon = 16;
  std::string focus;
};

// The from and to fields of a copy when a row is clicked: the number after
// the row's, or "000" for the last row (which the copy then refuses).
std::string ProposedCopyTarget(const std::string& rowText, bool lastRow);
// The from field on leaving: "1" above the capacity, then three digits.
// The to field: the capacity above it, then three digits. Text that is not a
// number reads as 0.
std::string CorrectCopyFrom(const std::string& text, int capacity);
std::string CorrectCopyTo(const std::string& text, int capacity);

// The checks of Copy in their order, for the row whose number is source; an
// empty text when the copy may be asked for. The focus is "txtMessageFromID"
// or "txtMessageToID".
RecordNotice CheckCopyRange(const std::string& fromText, const std::string& toText, long source, int capacity);
// The confirmation ("... messages 008 through 012 ?"), Yes/No, default No.
RecordNotice CopyConfirmation(const std::string& fromText, const std::string& toText);

// Staged save: writes bytes as record number (1-based) of the data folder's
// file; only when that succeeded, commit runs (the caller puts the entry into
// its table and updates the state that follows it, without yielding). A
// failure is logged under tag and shown (file errors 75 and 76 name the
// file, others show errorText); the table is then unchanged.
bool SaveRecordStaged(std::string_view file, long number, const RecordBuffer& bytes, const char* tag,
                      const std::string& errorText, const std::function<void()>& commit);

// The failure report of a record write, as SaveRecordStaged shows it.
void ReportRecordWriteError(const std::exception& ex, const char* tag, std::string_view file,
                            const std::string& errorText);

}  // namespace orv

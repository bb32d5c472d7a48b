// Rules shared by the list windows of numbered record tables and their edit
// dialogs: the copy-to-range fields and checks, and the staged save that
// writes one record before the table sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_fields.h"
#include "core/record_io.h"
#include "core/settings.h"
#include "core/work_scope.h"
#include "records/loaders.h"

namespace orv {

// A message of a check: the text with ShowMessage's buttons, default button
// and icon, and the control (by name) that gets the focus after it. told: the
// check met a refusal that was told where it was met (a device file that
// could not be read): the action stops there, with no message of its own.
struct RecordNotice {
  std::string text;
  int buttons = 0;
  int defaultButton = 0;
  int icon = 16;
  std::string focus;
  bool told = false;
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

// A device or code box's text for a stored number field: "" for a blank
// field (zero bytes read as blanks), else n digits (non-digits read as 0, a
// value above the largest n-digit number is held there).
std::string Digits(std::string_view text, int n);

// Where a record Save writes and what its failure shows.
struct RecordTarget {
  std::string path;        // the file
  long number = 1;         // the record's number (1-based)
  const char* tag = "";    // the log tag of a failure
  std::string accessText;  // shown for the file errors 75 and 76 (critical icon)
  std::string errorText;   // shown for any other error; empty: only logged
  int icon = 16;           // the icon of errorText
  // errorText is followed by " (", the error's description and ")."
  bool errorDescribed = false;
};
// "Please confirm that the file <path> exists and that you have the
// appropriate access permissions."
std::string FileAccessText(const std::string& path);
// Record number of the data folder's file: its failure names the file under
// the data folder, or shows "Error updating record.".
RecordTarget DataRecord(std::string_view file, long number, const char* tag);

// The one rule of every record Save. shown is the record as the window built
// it from its controls right after loading, edited as it builds it from them
// at Save (both over the same table entry). The record written is the one
// the file holds, with each field that differs between shown and edited
// taken from edited: a field the user did not change keeps its stored bytes,
// whatever a control could not show or give back as stored (a byte A0, a
// zero byte, a line break, text longer than its box, a code its list lacks),
// whatever the window never shows, and however the loader reads it. A
// record the file does not hold whole is written as edited. scope is whom the
// write answers to (core/work_scope.h: the window's, for its Save); a
// refusal of it is logged and shown as it stands. Only after the
// write succeeded, commit runs with the record written (the caller loads its
// table entry and the live state from it, without yielding); a failure is
// logged and shown as target says, and nothing in memory changes. A lock on
// the record held by the partner server is awaited (error 70 when it is not
// released in time).
bool SaveRecordChanges(const WriteScope& scope, const RecordTarget& target, const std::vector<RecordFieldInfo>& layout,
                       const RecordBuffer& shown, const RecordBuffer& edited,
                       const std::function<void(const RecordBuffer& written)>& commit);
// The same for a table entry: after the write the entry is the loader's
// reading of the record written (ReadIntoEntry: what a new load of the file
// would give), then commit runs.
template <class Record>
bool SaveRecordChanges(const WriteScope& scope, const RecordTarget& target, Record& entry, const Record& shown,
                       const Record& edited, const std::function<void()>& commit = {}) {
  return SaveRecordChanges(scope, target, Record::Layout(), shown.ToBytes(), edited.ToBytes(),
                           [&](const RecordBuffer& written) {
                             ReadIntoEntry(entry, written);
                             if (commit) commit();
                           });
}
// A command's write of the fields it sets (a picture chosen): the record the
// file holds with the fields named taken from edited, every other field as
// stored, reported and committed as a Save is.
bool SaveRecordFields(const WriteScope& scope, const RecordTarget& target, const std::vector<RecordFieldInfo>& layout,
                      const RecordBuffer& edited, const std::vector<std::string_view>& fields,
                      const std::function<void(const RecordBuffer& written)>& commit);
template <class Record>
bool SaveRecordFields(const WriteScope& scope, const RecordTarget& target, Record& entry, const Record& edited,
                      const std::vector<std::string_view>& fields) {
  return SaveRecordFields(scope, target, Record::Layout(), edited.ToBytes(), fields,
                          [&](const RecordBuffer& written) { ReadIntoEntry(entry, written); });
}

}  // namespace orv

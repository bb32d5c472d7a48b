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

// What a save keeps: a field whose edited value reads as the stored one keeps
// its stored bytes, so that a Save with nothing changed writes the bytes it
// read (leading blanks, zero bytes, "12  " for 12 and the like stay).
// A text reads the same when both are equal without their outer blanks (zero
// bytes count as blanks).
bool SameText(std::string_view stored, std::string_view edited);
// A number field reads the same when both are blank, or neither is and both
// have the same value (a device "12  " reads as "0012"; a blank device, which
// names none, never reads as "0000").
bool SameNumber(std::string_view stored, std::string_view edited);
// A device or code box's text for a stored number field: "" for a blank
// field (zero bytes read as blanks), else n digits (non-digits read as 0, a
// value above the largest n-digit number is held there).
std::string Digits(std::string_view text, int n);
// A "Y"/"N" field: kept while it reads as the edited state.
void KeepYesNo(std::string& field, bool yes);
// A Boolean field: kept while it reads as the edited state (a stored 1 stays
// 1 where -1 is meant).
void KeepFlag(BoolField& field, bool value);

// Staged save: writes bytes as record number (1-based) of the data folder's
// file; only when that succeeded, commit runs (the caller puts the entry into
// its table and updates the state that follows it, without yielding). A
// failure is logged under tag and shown (file errors 75 and 76 name the
// file, others show errorText); the table is then unchanged.
bool SaveRecordStaged(std::string_view file, long number, const RecordBuffer& bytes, const char* tag,
                      const std::string& errorText, const std::function<void()>& commit);

// A staged save of an edited table entry (before: the entry as the table
// held it, after: as edited): the record written is the one the file holds,
// with the fields the edit changed taken from after. A field the edit left as
// the table held it keeps its stored bytes, also where the loader reads it
// otherwise (a priority 0 read as 1, a runner's mark never loaded), so a Save
// with nothing changed writes the bytes it read. A record the file does not
// hold whole is written as after.
bool SaveRecordChanges(std::string_view file, long number, const std::vector<RecordFieldInfo>& layout,
                       const RecordBuffer& before, const RecordBuffer& after, const char* tag,
                       const std::string& errorText, const std::function<void()>& commit);
template <class Record>
bool SaveRecordChanges(std::string_view file, long number, const Record& before, const Record& after, const char* tag,
                       const std::string& errorText, const std::function<void()>& commit) {
  return SaveRecordChanges(file, number, Record::Layout(), before.ToBytes(), after.ToBytes(), tag, errorText, commit);
}
// The stored record with the fields that differ between before and after
// taken from after.
RecordBuffer ChangedFieldsOver(const std::vector<RecordFieldInfo>& layout, const RecordBuffer& stored,
                               const RecordBuffer& before, const RecordBuffer& after);

// The failure report of a record write, as SaveRecordStaged shows it.
void ReportRecordWriteError(const std::exception& ex, const char* tag, std::string_view file,
                            const std::string& errorText);

}  // namespace orv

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

// A device or code box's text for a stored number field: "" for a blank
// field (zero bytes read as blanks), else n digits (non-digits read as 0, a
// value above the largest n-digit number is held there).
std::string Digits(std::string_view text, int n);

// Staged save: writes bytes as record number (1-based) of the data folder's
// file; only when that succeeded, commit runs (the caller puts the entry into
// its table and updates the state that follows it, without yielding). A
// failure is logged under tag and shown (file errors 75 and 76 name the
// file, others show errorText); the table is then unchanged.
bool SaveRecordStaged(std::string_view file, long number, const RecordBuffer& bytes, const char* tag,
                      const std::string& errorText, const std::function<void()>& commit);

// The stored record with the fields that differ between shown and edited
// taken from edited (edited whole when the sizes differ).
RecordBuffer ChangedFieldsOver(const std::vector<RecordFieldInfo>& layout, const RecordBuffer& stored,
                               const RecordBuffer& shown, const RecordBuffer& edited);

// The record number (1-based) of the file at path with the fields that
// differ between shown and edited taken from edited; edited whole when the
// file does not hold that record whole. Throws what reading the file throws.
RecordBuffer ChangesOverFile(const std::string& path, long number, const std::vector<RecordFieldInfo>& layout,
                             const RecordBuffer& shown, const RecordBuffer& edited);

// The one rule of every edit window's Save. shown is the record as the
// window built it from its controls right after loading, edited as it builds
// it from them at Save (both over the same table entry). The record written
// is the one the file holds, with each field that differs between shown and
// edited taken from edited: a field the user did not change keeps its stored
// bytes, whatever a control could not show or give back as stored (a byte
// A0, a line break, text longer than its box, a code its list lacks) and
// however the loader reads it. A record the file does not hold whole is
// written as edited. After the write, commit runs (the caller updates the
// state that follows the entry, without yielding).
bool SaveRecordChanges(std::string_view file, long number, const std::vector<RecordFieldInfo>& layout,
                       const RecordBuffer& shown, const RecordBuffer& edited, const char* tag,
                       const std::string& errorText, const std::function<void()>& commit);
// The same for a table entry: on success entry takes the changed fields too
// (its other fields keep the loader's reading), then commit runs.
template <class Record>
bool SaveRecordChanges(std::string_view file, long number, Record& entry, const Record& shown, const Record& edited,
                       const char* tag, const std::string& errorText, const std::function<void()>& commit) {
  const RecordBuffer before = shown.ToBytes(), after = edited.ToBytes();
  return SaveRecordChanges(file, number, Record::Layout(), before, after, tag, errorText, [&] {
    entry = Record::FromBytes(ChangedFieldsOver(Record::Layout(), entry.ToBytes(), before, after));
    if (commit) commit();
  });
}
// The same rule for the settings record, which the settings windows edit
// through gSystemSettings (the record as loaded, in the loader's reading):
// gSystemSettings takes the fields that differ between shown and edited,
// and is saved. False after a failure that SaveSystemSettings logged and
// showed.
bool SaveSystemSettingsChanges(const SystemSettings& shown, const SystemSettings& edited);

// The failure report of a record write, as SaveRecordStaged shows it.
void ReportRecordWriteError(const std::exception& ex, const char* tag, std::string_view file,
                            const std::string& errorText);

}  // namespace orv

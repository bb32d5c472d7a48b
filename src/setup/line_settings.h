// The telephone (PABX) lines and the meet-me jack pairs: the rows of their
// list windows and the saves of their edit dialogs. Each save writes one
// record of System/CfgPABX.DBS or System/CfgLine.DBS at its number.
#pragma once

#include <string>
#include <vector>

#include "core/work_scope.h"
#include "records/config_records.h"

namespace orv {

// One row of the telephone line list.
struct PabxLineRow {
  std::string line;         // LineNo as stored
  std::string description;  // all 25 characters
  std::string type;         // "Dial In", "Dial Out", "Dial In/Out" or ""
  std::string password;     // the digits, trimmed; the list shows them masked
  std::string priority;     // "Source", "1 - Min", "2".."8", "9 - Max"
};
PabxLineRow PabxLineRowOf(const PabxLineRecord& r);
// What the list shows for a password: one "*" per character.
std::string MaskedPassword(const std::string& password);

// Loads gPABXLines (creating a missing file) and gives one row per line.
// False after an error that was reported; rows stay empty then.
bool LoadPABXLineRows(std::vector<PabxLineRow>& rows);

// The dialog's values.
struct PabxLineEdit {
  std::string description;
  int typeCode = 1;  // 1 Dial In, 2 Dial Out
  std::string password;
  std::string priority;  // the chosen entry's text

  bool operator==(const PabxLineEdit&) const = default;
};
// Which change asks the restart question: 0 none, 1 the type, 2 the password
// (shown: the dialog as it showed the line after loading).
int PabxRestartQuestionFor(const PabxLineEdit& shown, const PabxLineEdit& edit);
inline const char* const kPabxRestartQuestion =
    "Changes will take effect only after Orvanta Server software is restarted.";
// Writes the line of the row: the record at its number with the fields that
// differ between shown (the dialog as it showed the line after loading) and
// edit, over the record the file holds (SaveRecordChanges). Then the table
// entry takes them but the type (the running type stays until the next
// load), and the row shows the line written. number is the line's record
// number (0: the row's line number). False after an error that was logged
// and shown. scope is whom the write answers to (core/work_scope.h: the
// dialog's).
bool SavePABXLineRecord(const WriteScope& scope, const PabxLineEdit& shown, const PabxLineEdit& edit, PabxLineRow& row,
                        long number = 0);

// One row of the meet-me list, every field as stored.
struct MeetMeLineRow {
  std::string jackIn, jackInDescription, jackOut, jackOutDescription, timeout, timeoutExt, callbackExt;
};
MeetMeLineRow MeetMeLineRowOf(const MeetMeLineRecord& r);
bool LoadMeetMeLineRows(std::vector<MeetMeLineRow>& rows);

struct MeetMeLineEdit {
  std::string jackInDescription, jackOutDescription, timeout, timeoutExt, callbackExt;

  bool operator==(const MeetMeLineEdit&) const = default;
};
// Writes the pair of the row's line-in jack j as record (j + 1) / 2, with
// jacks j and j + 1: the fields that differ between shown (the dialog as it
// showed the pair after loading) and edit, over the record the file holds
// (SaveRecordChanges); the row then shows the pair written, and the table
// waits for the next load. number is the pair's record number (0: from the
// row's jack). False after an error that was logged and shown. scope is
// whom the write answers to (the dialog's).
bool SaveMeetMeLineRecord(const WriteScope& scope, const MeetMeLineEdit& shown, const MeetMeLineEdit& edit,
                          MeetMeLineRow& row, long number = 0);

}  // namespace orv

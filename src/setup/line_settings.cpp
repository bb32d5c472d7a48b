/*
 * Fills the lists of PABX lines and meet-me jack pairs and writes one edited entry back to its
 * data file. Loading goes through the record loaders into the global tables and copies those into
 * display rows. Saving converts the values shown and the edited values in the same way and hands
 * both records to SaveRecordChanges, whose callback refreshes the row. A PABX save works on the
 * entry in gPABXLines, while a meet-me save does not touch gMeetMeLines.
 */
#include "setup/line_settings.h"

#include <exception>

#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/record_lists.h"
#include "records/tables.h"

namespace orv {

namespace {

// A list's own failure: logged, then shown with the folder for file errors.
void ReportListError(const std::exception& ex, const char* tag) {
  vb::VbError e = vb::ErrorOf(ex);
  LogError(e, tag);
  // The loading message is closed before the error is shown; the hook may be unset.
  if (recordLoaderHooks().closeLoadingMessage) recordLoaderHooks().closeLoadingMessage();
  // A folder that does not answer brings its own description; errors 75 and 76 name the data
  // folder, and the rest get the general text.
  ShowMessage(FolderNotAnswering(e) ? e.description
              : e.number == 75 || e.number == 76
                  ? "Please confirm that the folder " + PathInText(gDatabasePath) + " " +
                        "exists and that you have the appropriate access permissions."
                  : std::string("Error reading device record."),
              0, 0, kIconCritical);
}

// A text box's value for a record field: without the blanks around it and
// without line breaks, padded or cut to the width.
std::string FieldText(const std::string& text, size_t width) {
  return vb::FixedWidth(RemoveLineBreaks(vb::Trim(text)), width);
}

std::string PriorityName(const std::string& field) {
  // Going through a number strips the field's padding, so the translation gets a bare code such as
  // "2"; a blank field is looked up as "0".
  return TranslatePriority(std::to_string(static_cast<long long>(vb::Val(field))), true);
}

void Busy(bool on) {
  auto& h = recordLoaderHooks();
  if (on && h.showHourglass) h.showHourglass();
  if (!on && h.resetMousePointer) h.resetMousePointer();
}

}  // namespace

std::string MaskedPassword(const std::string& password) { return std::string(password.size(), '*'); }

PabxLineRow PabxLineRowOf(const PabxLineRecord& r) {
  PabxLineRow row;
  row.line = r.LineNo;
  row.description = r.LineDescription;
  row.type = GetPABXLineTypeName(static_cast<int16_t>(vb::Val(r.LineType)));
  row.password = vb::Trim(r.AccessPassword);
  row.priority = PriorityName(r.PagePriority);
  return row;
}

bool LoadPABXLineRows(std::vector<PabxLineRow>& rows) {
  rows.clear();
  try {
    if (!LoadPABXLineDatabase()) return false;
    for (const PabxLineRecord& r : gPABXLines) rows.push_back(PabxLineRowOf(r));
    return true;
  } catch (const std::exception& ex) {
    // Drops rows added before the exception, so a failed load leaves an empty list and not a
    // partial one.
    rows.clear();
    ReportListError(ex, "ID32");
    return false;
  }
}

// Returns 1 for a changed line type, 2 for a changed password and 0 for neither. The type is
// tested first, so a change of both gives 1. Blanks around a password do not count as a change.
int PabxRestartQuestionFor(const PabxLineEdit& shown, const PabxLineEdit& edit) {
  if (edit.typeCode != shown.typeCode) return 1;
  if (vb::Trim(edit.password) != vb::Trim(shown.password)) return 2;
  return 0;
}

namespace {

// The record comes in by value as the base, so whatever the edit does not cover keeps the value of
// the entry passed in.
PabxLineRecord PabxLineFrom(PabxLineRecord r, long long n, const PabxLineEdit& e) {
  r.LineNo = vb::ZeroPad(n, 2);
  r.LineDescription = FieldText(e.description, 25);
  r.LineType = std::to_string(e.typeCode).substr(0, 1);
  r.AccessPassword = vb::FixedWidth(vb::Trim(e.password), 10);
  r.PagePriority = vb::FixedWidth(TranslatePriority(e.priority, false), 1);
  return r;
}

// The record starts empty and j is the line-in jack, with the line-out jack right after it: 5
// gives "05" and "06".
MeetMeLineRecord MeetMeLineFrom(long long j, const MeetMeLineEdit& e) {
  MeetMeLineRecord r;
  r.JackIn = vb::ZeroPad(j, 2);
  r.JackInDescription = FieldText(e.jackInDescription, 25);
  r.JackOut = vb::ZeroPad(j + 1, 2);
  r.JackOutDescription = FieldText(e.jackOutDescription, 25);
  std::string timeout = vb::Trim(e.timeout);
  // An empty timeout stays three blanks and does not turn into "000"; "5" becomes "005".
  r.TimeoutSec = timeout.empty() ? std::string(3, ' ')
                                 : vb::FixedWidth(vb::ZeroPad(static_cast<long long>(vb::Val(timeout)), 3), 3);
  r.TimeoutExt = vb::FixedWidth(vb::Trim(e.timeoutExt), 5);
  r.CallbackExt = vb::FixedWidth(vb::Trim(e.callbackExt), 5);
  return r;
}

}  // namespace

bool SavePABXLineRecord(const WriteScope& scope, const PabxLineEdit& shown, const PabxLineEdit& edit, PabxLineRow& row,
                        long number) {
  // A number above 0 names the line directly; otherwise it is read from the row. Lines count from
  // 1, so the range check has to come before the table is indexed with n - 1.
  const long n = number > 0 ? number : static_cast<long>(vb::Val(row.line));
  if (n < 1 || n > static_cast<long>(gPABXLines.size())) return false;
  PabxLineRecord& entry = gPABXLines[static_cast<size_t>(n - 1)];
  Busy(true);
  // The file takes the new type; the running table keeps its type until the
  // next load.
  const std::string runningType = entry.LineType;
  // Both records are built over the same entry, so they differ only in edited fields.
  const bool ok = SaveRecordChanges(scope, DataRecord(datafiles::kPABXLinesFile, n, "ID33"), entry,
                                    PabxLineFrom(entry, n, shown), PabxLineFrom(entry, n, edit), [&] {
                                      // The order matters: the row is taken while the entry still
                                      // has the saved type, and only then does the entry get its
                                      // running type back.
                                      row = PabxLineRowOf(entry);
                                      entry.LineType = runningType;
                                    });
  Busy(false);
  return ok;
}

MeetMeLineRow MeetMeLineRowOf(const MeetMeLineRecord& r) {
  return {r.JackIn, r.JackInDescription, r.JackOut, r.JackOutDescription, r.TimeoutSec, r.TimeoutExt, r.CallbackExt};
}

bool LoadMeetMeLineRows(std::vector<MeetMeLineRow>& rows) {
  rows.clear();
  try {
    if (!LoadMeetMeLineDatabase()) return false;
    for (const MeetMeLineRecord& r : gMeetMeLines) rows.push_back(MeetMeLineRowOf(r));
    return true;
  } catch (const std::exception& ex) {
    rows.clear();
    ReportListError(ex, "ID30");
    return false;
  }
}

bool SaveMeetMeLineRecord(const WriteScope& scope, const MeetMeLineEdit& shown, const MeetMeLineEdit& edit,
                          MeetMeLineRow& row, long number) {
  const long long j =
      number > 0 ? 2 * static_cast<long long>(number) - 1 : static_cast<long long>(vb::Val(row.jackIn));
  // Jack numbers are two digits; a pair's line-in jack is odd.
  if (j < 1 || j > 98) return false;
  const MeetMeLineRecord before = MeetMeLineFrom(j, shown), after = MeetMeLineFrom(j, edit);
  Busy(true);
  // The record position is the pair's number again: jack 5 gives (5 + 1) / 2 = 3.
  const bool ok = SaveRecordChanges(
      scope, DataRecord(datafiles::kMeetMeLinesFile, static_cast<long>((j + 1) / 2), "ID31"),
      MeetMeLineRecord::Layout(), before.ToBytes(), after.ToBytes(), [&](const RecordBuffer& written) {
        // The row shows the pair written; the table waits for the next load.
        const MeetMeLineRecord r = MeetMeLineRecord::FromBytes(written);
        row = MeetMeLineRowOf(r);
        // Replaces the padded field with the plain number, so "005" shows as "5" and a blank
        // timeout as "0".
        row.timeout = std::to_string(static_cast<long long>(vb::Val(r.TimeoutSec)));
      });
  Busy(false);
  return ok;
}

}  // namespace orv

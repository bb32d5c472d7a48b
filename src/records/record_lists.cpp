/*
 * Turns the text of number boxes into bounded numbers for copying a record to a range, and saves
 * one edited record to its file. For a copy, the proposed and corrected box texts go through
 * CheckCopyRange, and CopyConfirmation words the question once that returns an empty text. For a
 * save, both public functions supply a merge to SaveMerged, which runs it on the stored record
 * under the record lock, reports a failure, and calls commit only after a successful write. The
 * merge sees the file's current bytes, so another writer's changes to untouched fields survive.
 */
#include "records/record_lists.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_fields.h"
#include "core/settings.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "records/data_files.h"
#include "records/record_lock.h"

namespace orv {

namespace {
std::string BlankedTrim(std::string_view s) {
  std::string t(s);
  // Zero bytes become blanks before the trim, since an unwritten field may hold them: "7" followed
  // by two zero bytes trims to "7".
  for (char& c : t)
    if (c == '\0') c = ' ';
  return vb::Trim(t);
}
}  // namespace

std::string Digits(std::string_view text, int n) {
  const std::string t = BlankedTrim(text);
  // A blank field stays blank here; going on would turn it into zeros, which look like a stored
  // number.
  if (t.empty()) return "";
  double v = vb::Val(t);
  double top = std::pow(10.0, n) - 1;
  if (!std::isfinite(v) || v < 0) v = 0;
  // The cap is applied before the cast, so the integer conversion stays in range and the result
  // fits n digits. With n = 3, "12" gives "012" and "12345" gives "999".
  return vb::ZeroPad(static_cast<long long>(std::min(v, top)), n);
}

namespace {

// The field's number; text that is not a number (pasted) reads as 0, and a
// huge one is held below the long range.
double FieldValue(const std::string& text) {
  double v = vb::Val(vb::Trim(text));
  if (!std::isfinite(v) || v < 0) return 0;
  // The cap of 1e9 leaves room for the +1 in ProposedCopyTarget and for the casts to an integer,
  // yet lies far above a three-digit record number, so range checks still see the value as too
  // large.
  return std::min(v, 1e9);
}

std::string Three(double v) { return vb::ZeroPad(static_cast<long long>(v), 3); }

}  // namespace

std::string ProposedCopyTarget(const std::string& rowText, bool lastRow) {
  if (lastRow) return "000";
  // Row "007" proposes "008", the first record after the source, so the proposal does not include
  // the source itself.
  return Three(FieldValue(rowText) + 1);
}

std::string CorrectCopyFrom(const std::string& text, int capacity) {
  double v = FieldValue(text);
  // The comparison comes before the fraction is dropped: with capacity 999, "999.5" counts as too
  // large and becomes "001". A zero is left as "000" for CheckCopyRange to refuse.
  if (v > capacity) v = 1;
  return Three(std::floor(v));
}

std::string CorrectCopyTo(const std::string& text, int capacity) {
  double v = FieldValue(text);
  // Unlike the from field, a number that is too large falls back to the last record: with capacity
  // 999, "1200" becomes "999".
  if (v > capacity) v = capacity;
  return Three(std::floor(v));
}

RecordNotice CheckCopyRange(const std::string& fromText, const std::string& toText, long source, int capacity) {
  // Fractions are dropped before the tests, so "0.5" counts as 0 and is refused as a missing
  // number.
  double from = std::floor(FieldValue(fromText));
  double to = std::floor(FieldValue(toText));
  if (vb::Trim(fromText).empty() || from == 0)
    return {"Please enter message number.", 0, 0, kIconCritical, "txtMessageFromID"};
  if (vb::Trim(toText).empty() || to == 0)
    return {"Please enter message number.", 0, 0, kIconCritical, "txtMessageToID"};
  // A reversed range cannot match here, because no source lies at or above from and at or below a
  // smaller to; it falls through to the next check. Source 10 with 8 through 12 is refused, source
  // 7 is not.
  if (from <= source && source <= to)
    return {"Copied message can not be within the target messages range (message can not be copied in to itself).", 0,
            1, kIconExclamation, "txtMessageToID"};
  if (from > to)
    return {"Invalid target messages range. Lower end can not be higher than upper end.", 0, 1, kIconExclamation,
            "txtMessageToID"};
  // Testing the upper end is enough: from is already known to be no higher than to.
  if (to > capacity)
    return {"Invalid target messages range. Upper end can not be higher than number of supported messages.", 0, 1,
            kIconExclamation, "txtMessageToID"};
  return {};
}

RecordNotice CopyConfirmation(const std::string& fromText, const std::string& toText) {
  // The texts go into the question as given, while CheckCopyRange judged their numeric values, so
  // the caller should pass the same strings to both.
  return {"Are you sure you want to copy the selected message to messages " + fromText + " through " + toText + " ?",
          4, 7, kIconQuestion, ""};
}

std::string FileAccessText(const std::string& path) {
  return "Please confirm that the file " + PathInText(path) + " " + "exists and that you have the appropriate access permissions.";
}

RecordTarget DataRecord(std::string_view file, long number, const char* tag) {
  // The fields not listed keep their defaults: the critical icon, and no error description added
  // to the text.
  return {datafiles::DataFile(file), number, tag, FileAccessText(gDatabasePath + "/" + std::string(file)),
          "Error updating record."};
}

namespace {

// The record the file holds with merge applied, written back in place under
// the record's lock (shared with the partner server). A record the file does
// not hold whole comes to merge empty. Throws vb::VbException.
RecordBuffer RewriteRecord(const WriteScope& scope, const RecordTarget& at, size_t size,
                           const std::function<RecordBuffer(const RecordBuffer& stored)>& merge) {
  // An empty path raises the same error as a missing folder, so SaveMerged answers it with the
  // target's access text.
  if (at.path.empty()) vb::Raise(76);  // Path not found
  if (at.number < 1) vb::Raise(63);    // Bad record number
  RecordBuffer out;
  // The merged record is kept in out as well as handed back for writing, so commit later gets the
  // very bytes that went to the file. The merge must return exactly size bytes, because the lock
  // covers no more. The final true lets a missing file be created.
  RewriteLockedRecord(
      scope, at.path, at.number, size,
      [&](RecordBuffer& record, bool whole) { record = out = merge(whole ? record : RecordBuffer()); }, true);
  return out;
}

}  // namespace

namespace {

// The record the file holds, merged, written back under its lock; a failure
// is logged and shown as target says. Only after the write succeeded does
// commit run with the record written.
bool SaveMerged(const WriteScope& scope, const RecordTarget& target, size_t size,
                const std::function<RecordBuffer(const RecordBuffer& stored)>& merge,
                const std::function<void(const RecordBuffer& written)>& commit) {
  // Declared outside the try so that commit can run after it: an exception from commit then
  // reaches the caller and is not reported as a failed write.
  RecordBuffer written;
  try {
    written = RewriteRecord(scope, target, size, merge);
  } catch (const std::exception& ex) {
    const vb::VbError e = vb::ErrorOf(ex);
    LogError(e, target.tag);
    // The refusal test comes first, so a refusal keeps its own wording even if its number is one
    // the next branch handles.
    if (RefusalToldAsItIs(e)) {
      ShowMessage(e.description, 0, 0, kIconCritical);
    } else if (e.number == 75 || e.number == 76) {
      ShowMessage(target.accessText, 0, 0, kIconCritical);
    } else if (!target.errorText.empty()) {
      ShowMessage(target.errorDescribed ? target.errorText + " (" + e.description + ")." : target.errorText, 0, 0,
                  target.icon);
    }
    return false;
  }
  // The record lock has been released and the file closed by now, so commit works from the bytes
  // written, not from a fresh read.
  if (commit) commit(written);
  return true;
}

}  // namespace

bool SaveRecordChanges(const WriteScope& scope, const RecordTarget& target, const std::vector<RecordFieldInfo>& layout,
                       const RecordBuffer& shown, const RecordBuffer& edited,
                       const std::function<void(const RecordBuffer& written)>& commit) {
  return SaveMerged(
      scope, target, edited.size(),
      [&](const RecordBuffer& stored) {
        // The stored record has another size when the file ended before it and merge got an empty
        // buffer; there is then nothing to preserve. Otherwise, if the partner changed Priority
        // while the user edited Message, the result carries both changes.
        return stored.size() == edited.size() ? ChangedFieldsOver(layout, stored, shown, edited) : edited;
      },
      commit);
}

bool SaveRecordFields(const WriteScope& scope, const RecordTarget& target, const std::vector<RecordFieldInfo>& layout,
                      const RecordBuffer& edited, const std::vector<std::string_view>& fields,
                      const std::function<void(const RecordBuffer& written)>& commit) {
  return SaveMerged(
      scope, target, edited.size(),
      [&](const RecordBuffer& stored) {
        // Without a whole stored record there are no other fields to keep, so the edited record is
        // written in full, not just the named fields.
        if (stored.size() != edited.size()) return edited;
        RecordBuffer out = stored;
        // Fields are matched by exact name, and a name absent from the layout is passed over
        // silently. The bounds test keeps a field that would run past the record from being
        // copied.
        for (const RecordFieldInfo& f : layout)
          for (std::string_view name : fields)
            if (name == f.name && f.offset + f.width <= out.size())
              std::copy_n(edited.data() + f.offset, f.width,
                          out.bytes().begin() + static_cast<std::ptrdiff_t>(f.offset));
        return out;
      },
      commit);
}

}  // namespace orv

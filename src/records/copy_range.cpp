/*
 * Duplicates one fixed-length record of a data file onto a run of record numbers in the same file,
 * optionally counting up its device number and pendant code. The kind selects a table row with the
 * file, the record size and the field offsets, and that row drives the rest. The source is read
 * once and both counters are checked against their field widths before the first write. Exceptions
 * of the vb type are logged, shown to the user and turned into a false result.
 */
#include "records/copy_range.h"

#include <cmath>
#include <string>

#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/vb.h"
#include "core/work_scope.h"
#include "core/windows1252.h"
#include "records/data_files.h"
#include "records/loaders.h"

namespace orv {

namespace {

struct CopyKind {
  std::string_view file;
  size_t size;
  // Offset 0 can stand for "none" because the record number occupies it.
  size_t deviceOffset;  // 4 digits; 0 = none
  size_t codeOffset;    // 7 digits; 0 = none
};

// The number field (3 digits) is at offset 0 in every kind.
const CopyKind* KindOf(int32_t kind) {
  static const CopyKind kinds[] = {
      {datafiles::kAlarmPointsFile, 300, 28, 0},
      {datafiles::kDataStreamFile, 360, 3, 0},
      {datafiles::kWirelessFile, 383, 28, 234},
      {datafiles::kAlphaPhoneFile, 304, 0, 0},
  };
  // Kinds count from 1 in table order; the null for others becomes error 5 in the caller.
  if (kind < 1 || kind > 4) return nullptr;
  return &kinds[kind - 1];
}

long long Counted(double base, long step) { return std::llround(base) + step; }

// The busy pointer for the whole copy; the normal one comes back on every
// way out, after any message.
struct CopyPointer {
  CopyPointer() {
    if (recordLoaderHooks().showHourglass) recordLoaderHooks().showHourglass();
  }
  ~CopyPointer() {
    if (recordLoaderHooks().resetMousePointer) recordLoaderHooks().resetMousePointer();
  }
};

}  // namespace

bool CopyMessageToRange(const WriteScope& scope, int32_t kind, int16_t source, int16_t first, int16_t last,
                        bool incrementDevice, bool incrementCode) {
  CopyPointer pointer;
  const CopyKind* k = KindOf(kind);
  std::string path;
  try {
    if (!k) vb::Raise(5);  // Invalid procedure call
    path = datafiles::DataFile(k->file);
    // A missing file gives false with no message and no log entry.
    if (!datafiles::FileExists(path)) return false;
    const RecordBuffer src = recfile::Read(path, source, k->size);

    // A device number of 0 is copied unchanged, whereas a code of 0 is counted up.
    const bool countDevice = incrementDevice && k->deviceOffset != 0 && vb::Val(src.text(k->deviceOffset, 4)) > 0;
    const bool countCode = incrementCode && k->codeOffset != 0 && vb::Val(src.text(k->codeOffset, 7)) < 9999999;
    const double device = countDevice ? vb::Val(src.text(k->deviceOffset, 4)) : 0;
    const double code = countCode ? vb::Val(src.text(k->codeOffset, 7)) : 0;

    // A counted-up number that no longer fits its field would be cut to its
    // first digits and point the copy at an unrelated device or pendant:
    // refuse the whole range before writing anything.
    if (last >= first) {
      // The span equals the step of the last copy, the highest one. For 10 to 14 it is 5, so
      // device 9994 passes (9999) and 9995 is refused.
      const long span = static_cast<long>(last) - first + 1;
      if (countDevice && Counted(device, span) > 9999) {
        ShowMessage("The range " + vb::ZeroPad(first, 3) + " to " + vb::ZeroPad(last, 3) +
                        " cannot be copied: the device number would pass 9999. Nothing was copied.",
                    0, 0, kIconExclamation);
        return false;
      }
      if (countCode && Counted(code, span) > 9999999) {
        ShowMessage("The range " + vb::ZeroPad(first, 3) + " to " + vb::ZeroPad(last, 3) +
                        " cannot be copied: the pendant code would pass 9999999. Nothing was copied.",
                    0, 0, kIconExclamation);
        return false;
      }
    }

    // The long counter can step past 32767, the int16_t maximum. An empty range writes nothing and
    // returns true.
    for (long n = first; n <= last; ++n) {
      RecordBuffer copy = src;
      // Steps start at 1: device 0120 copied to 10 to 12 gives 0121, 0122 and 0123.
      const long step = n - first + 1;
      if (countDevice) copy.setText(k->deviceOffset, 4, vb::ZeroPad(Counted(device, step), 4));
      if (countCode) copy.setText(k->codeOffset, 7, vb::ZeroPad(Counted(code, step), 7));
      copy.setText(0, 3, vb::ZeroPad(n, 3));
      // Record n starts at (n - 1) * size, so record 5 of a 300-byte kind begins at byte 1200.
      datafiles::WriteAt(scope, path, static_cast<uint64_t>(n - 1) * k->size, copy.data(), copy.size());
    }
    return true;
  } catch (const vb::VbException& ex) {
    const vb::VbError& e = ex.error;
    LogError(e, "ID163");
    if (RefusalToldAsItIs(e)) {
      // The description is shown unchanged here, so this test must precede the general texts
      // below.
      ShowMessage(e.description, 0, 0, kIconCritical);
    } else if (e.number == 75 || e.number == 76) {
      // In VB, 75 is a path/file access error and 76 is path not found.
      ShowMessage("Please confirm the file " + PathInText(path) + " exists and that you have the appropriate access permissions.",
                  0, 0, kIconCritical);
    } else {
      ShowMessage("Error reading database record.", 0, 0, kIconCritical);
    }
    return false;
  }
}

}  // namespace orv

#include "records/record_lists.h"

#include <cmath>

#include "core/log.h"
#include "core/message.h"
#include "core/globals.h"
#include "core/vb.h"
#include "records/data_files.h"

namespace orv {

namespace {

// The field's number; text that is not a number (pasted) reads as 0, and a
// huge one is held below the long range.
double FieldValue(const std::string& text) {
  double v = vb::Val(vb::Trim(text));
  if (!std::isfinite(v) || v < 0) return 0;
  return std::min(v, 1e9);
}

std::string Three(double v) { return vb::ZeroPad(static_cast<long long>(v), 3); }

}  // namespace

std::string ProposedCopyTarget(const std::string& rowText, bool lastRow) {
  if (lastRow) return "000";
  return Three(FieldValue(rowText) + 1);
}

std::string CorrectCopyFrom(const std::string& text, int capacity) {
  double v = FieldValue(text);
  if (v > capacity) v = 1;
  return Three(std::floor(v));
}

std::string CorrectCopyTo(const std::string& text, int capacity) {
  double v = FieldValue(text);
  if (v > capacity) v = capacity;
  return Three(std::floor(v));
}

RecordNotice CheckCopyRange(const std::string& fromText, const std::string& toText, long source, int capacity) {
  double from = std::floor(FieldValue(fromText));
  double to = std::floor(FieldValue(toText));
  if (vb::Trim(fromText).empty() || from == 0)
    return {"Please enter message number.", 0, 0, kIconCritical, "txtMessageFromID"};
  if (vb::Trim(toText).empty() || to == 0)
    return {"Please enter message number.", 0, 0, kIconCritical, "txtMessageToID"};
  if (from <= source && source <= to)
    return {"Copied message can not be within the target messages range (message can not be copied in to itself).", 0,
            1, kIconExclamation, "txtMessageToID"};
  if (from > to)
    return {"Invalid target messages range. Lower end can not be higher than upper end.", 0, 1, kIconExclamation,
            "txtMessageToID"};
  if (to > capacity)
    return {"Invalid target messages range. Upper end can not be higher than number of supported messages.", 0, 1,
            kIconExclamation, "txtMessageToID"};
  return {};
}

RecordNotice CopyConfirmation(const std::string& fromText, const std::string& toText) {
  return {"Are you sure you want to copy the selected message to messages " + fromText + " through " + toText + " ?",
          4, 7, kIconQuestion, ""};
}

void ReportRecordWriteError(const std::exception& ex, const char* tag, std::string_view file,
                            const std::string& errorText) {
  vb::VbError e;
  if (auto* v = dynamic_cast<const vb::VbException*>(&ex)) {
    e = v->error;
  } else {
    e = vb::MakeError(51);
    e.description += std::string(" (") + ex.what() + ")";
  }
  LogError(e, tag);
  ShowMessage(e.number == 75 || e.number == 76
                  ? "Please confirm that the file " + gDatabasePath + "/" + std::string(file) + " " +
                        "exists and that you have the appropriate access permissions."
                  : errorText,
              0, 0, kIconCritical);
}

bool SaveRecordStaged(std::string_view file, long number, const RecordBuffer& bytes, const char* tag,
                      const std::string& errorText, const std::function<void()>& commit) {
  try {
    if (number < 1) vb::Raise(9);
    datafiles::WriteAt(datafiles::DataFile(file), static_cast<uint64_t>(number - 1) * bytes.size(), bytes.data(),
                       bytes.size());
  } catch (const std::exception& ex) {
    ReportRecordWriteError(ex, tag, file, errorText);
    return false;
  }
  if (commit) commit();
  return true;
}

}  // namespace orv

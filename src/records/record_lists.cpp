#include "records/record_lists.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/log.h"
#include "core/message.h"
#include "core/globals.h"
#include "core/vb.h"
#include "records/data_files.h"

namespace orv {

namespace {
std::string BlankedTrim(std::string_view s) {
  std::string t(s);
  for (char& c : t)
    if (c == '\0') c = ' ';
  return vb::Trim(t);
}
}  // namespace

std::string Digits(std::string_view text, int n) {
  const std::string t = BlankedTrim(text);
  if (t.empty()) return "";
  double v = vb::Val(t);
  double top = std::pow(10.0, n) - 1;
  if (!std::isfinite(v) || v < 0) v = 0;
  return vb::ZeroPad(static_cast<long long>(std::min(v, top)), n);
}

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

RecordBuffer ChangedFieldsOver(const std::vector<RecordFieldInfo>& layout, const RecordBuffer& stored,
                               const RecordBuffer& shown, const RecordBuffer& edited) {
  std::vector<uint8_t> out = stored.bytes();
  const std::vector<uint8_t>& b = shown.bytes();
  const std::vector<uint8_t>& a = edited.bytes();
  if (out.size() != a.size() || b.size() != a.size()) return edited;
  for (const RecordFieldInfo& f : layout) {
    if (f.offset + f.width > a.size()) continue;
    if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(f.offset),
                    a.begin() + static_cast<std::ptrdiff_t>(f.offset + f.width),
                    b.begin() + static_cast<std::ptrdiff_t>(f.offset)))
      std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(f.offset), f.width,
                  out.begin() + static_cast<std::ptrdiff_t>(f.offset));
  }
  return RecordBuffer(std::move(out));
}

RecordBuffer ChangesOverFile(const std::string& path, long number, const std::vector<RecordFieldInfo>& layout,
                             const RecordBuffer& shown, const RecordBuffer& edited) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || number < 1 || size < static_cast<uintmax_t>(number) * edited.size()) return edited;
  return ChangedFieldsOver(layout, recfile::Read(path, number, edited.size()), shown, edited);
}

bool SaveSystemSettingsChanges(const SystemSettings& shown, const SystemSettings& edited) {
  gSystemSettings = SystemSettings::FromBytes(
      ChangedFieldsOver(SystemSettings::Layout(), gSystemSettings.ToBytes(), shown.ToBytes(), edited.ToBytes()));
  return SaveSystemSettings();
}

bool SaveRecordChanges(std::string_view file, long number, const std::vector<RecordFieldInfo>& layout,
                       const RecordBuffer& shown, const RecordBuffer& edited, const char* tag,
                       const std::string& errorText, const std::function<void()>& commit) {
  RecordBuffer written = edited;
  try {
    written = ChangesOverFile(datafiles::DataFile(file), number, layout, shown, edited);
  } catch (const std::exception&) {
    // The write below meets the same failure and reports it.
  }
  return SaveRecordStaged(file, number, written, tag, errorText, commit);
}

}  // namespace orv

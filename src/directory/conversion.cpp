/*
 * Turns an old fixed-position text database into a new device file and leads the user through the
 * questions around that step. RunConversionSequence checks the entered paths, creates the folder
 * if wanted, asks before overwriting and then calls ConvertDatabase. That cuts the old file into
 * records, converts them one by one, builds the whole new file in memory and swaps it in last, so
 * an unreadable old file leaves the present database untouched. File errors travel as FileFailure,
 * which pairs the error with the path to name.
 */
#include "directory/conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/data_files.h"
#include "records/device.h"

namespace orv {

namespace {

constexpr const char* kTag = "ID24";

// The fields of an old record: 1-based position for W = 7 and width; fields
// from the dial-out number on move by W - 7 (shifted), the widearea capcode
// is W wide.
struct OldField {
  int position;
  int width;
  bool shifted;
};
constexpr OldField kPagerID{2, 4, false};
constexpr OldField kActivityCount{7, 4, false};
constexpr OldField kPagerName{12, 50, false};
constexpr OldField kServiceLetter{63, 1, false};
constexpr OldField kPagerCapcode{65, 7, false};
constexpr OldField kModeDigit{73, 1, false};
constexpr OldField kPagerTypeLetter{75, 1, false};
constexpr OldField kInUseFlag{77, 1, false};
constexpr OldField kGroupFlag{79, 1, false};
constexpr int kGroupCode1Position = 81;  // then every second position, ten codes
constexpr OldField kFormatLetter{101, 1, false};
constexpr OldField kDivertToID{103, 4, false};
constexpr OldField kTimeStampFlag{108, 1, false};
constexpr int kWideareaCapcodePosition = 110;  // W wide
constexpr OldField kDialoutNumber{118, 16, true};
constexpr OldField kLocationA{135, 16, true};
constexpr OldField kWideareaPassword{152, 7, true};
constexpr OldField kSerialNo{160, 9, true};
constexpr OldField kStockNo{170, 7, true};
constexpr OldField kModelNo{178, 7, true};
constexpr OldField kManufacturer{186, 3, true};
constexpr OldField kCommentText{309, 50, true};
constexpr OldField kLocationB{360, 16, true};

class OldRecord {
 public:
  OldRecord(std::string_view text, int capcodeLength) : text_(text), shift_(capcodeLength - 7), w_(capcodeLength) {}
  std::string Get(const OldField& f) const { return At(f.position + (f.shifted ? shift_ : 0), f.width); }
  std::string GroupCode(int n) const { return At(kGroupCode1Position + 2 * (n - 1), 1); }
  std::string WideareaCapcode() const { return At(kWideareaCapcodePosition, w_); }

 private:
  // Positions count from 1. The last field, kLocationB, ends at 360 + 16 - 1 = 375 for W = 7,
  // exactly the record length 368 + W, so a full record holds every field; substr throws when the
  // start lies past the end.
  std::string At(int position, int width) const {
    return std::string(text_.substr(static_cast<size_t>(position - 1), static_cast<size_t>(width)));
  }
  std::string_view text_;
  int shift_;
  int w_;
};

// The number a text begins with, rounded to a whole number and written with
// leading zeros to at least width digits.
std::string ZeroPadded(const std::string& text, int width) {
  // Text without a leading number counts as 0, so a blank ID becomes "0000", which ConvertDatabase
  // then skips.
  return vb::ZeroPad(std::llround(vb::Val(text)), width);
}

bool IsBlank(const std::string& text) { return vb::Trim(text).empty(); }

// "Serial No:" and "Stock No:" note a number only when it is above 0; the
// line break comes in any case.
void AppendNumberNote(std::string& comment, const std::string& label, const std::string& raw) {
  std::string value = vb::Trim(raw);
  if (value.empty()) return;
  comment += "\r\n";
  // Text that is not a number is noted as it stands; a 0 adds the line break and nothing more.
  if (vb::IsNumeric(value) && vb::Val(value) <= 0) return;
  comment += label + value + "; ";
}

void AppendTextNote(std::string& comment, const std::string& label, const std::string& raw) {
  std::string value = vb::Trim(raw);
  if (value.empty()) return;
  comment += "\r\n" + label + value + "; ";
}

// A record of the new file for one old record; each starts from a blank
// record, so nothing of the record before carries over.
DeviceRecord ConvertRecord(const OldRecord& old) {
  DeviceRecord d;
  d.PagerNo = ZeroPadded(old.Get(kPagerID), 4);
  d.UserName = vb::Trim(old.Get(kPagerName));
  const std::string letter = old.Get(kServiceLetter);
  // For the letters W and L the local capcode is zeroed and the widearea one, padded to ten
  // digits, goes into ExtCapcode. Any other letter becomes service "1", and the Ext fields stay
  // empty.
  const bool carrier = letter == "W" || letter == "L";
  d.Service = carrier ? letter : "1";
  d.Capcode = carrier ? "0000000" : ZeroPadded(old.Get(kPagerCapcode), 7);
  d.Baud = "5";
  d.Format = old.Get(kFormatLetter);
  const std::string mode = old.Get(kModeDigit);
  d.Mode = (mode[0] >= '0' && mode[0] <= '9') ? mode : "0";
  d.OnCall = "N";
  d.SpareCode = "0000";
  const bool group = old.Get(kGroupFlag) == "Y";
  d.IsGroup = group ? "Y" : "N";
  // A group device takes its own group from the first code and gets no memberships; for any other
  // device the ten codes are its memberships.
  d.GroupNo = group ? ConvertGroupCode(old.GroupCode(1)) : "";
  for (int n = 1; n <= 10; ++n) d.GroupField(n) = group ? "" : ConvertGroupCode(old.GroupCode(n));
  d.ExtPhone = carrier ? old.Get(kDialoutNumber).substr(0, 15) : "";
  d.ExtCapcode = carrier ? ZeroPadded(old.WideareaCapcode(), 10) : "";
  d.ExtPassword = carrier ? vb::Trim(old.Get(kWideareaPassword)) : "";
  d.TimeStamp = old.Get(kTimeStampFlag) == "Y" ? "Y" : "N";
  d.Active = "Y";
  const double divert = vb::Val(old.Get(kDivertToID));
  d.DivertTo = divert > 0 ? vb::ZeroPad(std::llround(divert), 4) : "";
  d.ActivityCount = ZeroPadded(old.Get(kActivityCount), 6);
  d.UserDep = vb::Trim(old.Get(kLocationA)) + ". " + vb::Trim(old.Get(kLocationB));

  std::string comment = IsBlank(old.Get(kCommentText)) ? "" : vb::Trim(old.Get(kCommentText));
  AppendNumberNote(comment, "Serial No:", old.Get(kSerialNo));
  AppendNumberNote(comment, "Stock No:", old.Get(kStockNo));
  AppendTextNote(comment, "Model No:", old.Get(kModelNo));
  AppendTextNote(comment, "Manuf.:", old.Get(kManufacturer));
  d.Comments = comment;

  d.Deleted = "N";
  d.DeviceType = "4";
  const std::string type = old.Get(kPagerTypeLetter);
  if (type == "A") d.ReceiverType = "2";
  else if (type == "N") d.ReceiverType = "3";
  else if (type == "T") d.ReceiverType = "1";
  else if (type == "V") d.ReceiverType = "5";
  return d;
}

// Whether path is a regular file, through the folder gate (a folder that
// does not answer raises vb::VbException).
bool IsRegularFile(const std::string& path) {
  return FolderGatedRead(path, [path] {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
}

// A file operation that failed, with the file it was working on.
struct FileFailure {
  vb::VbError error;
  std::string path;
};

}  // namespace

std::function<void()>& conversionFileOperationHook() {
  static std::function<void()> hook;
  return hook;
}

std::string ConvertGroupCode(const std::string& code) {
  std::string c = vb::Trim(code);
  if (c.empty()) return "";
  const unsigned char ch = static_cast<unsigned char>(c[0]);
  if (ch >= '0' && ch <= '9') return ch == '0' ? "10" : "0" + std::string(1, static_cast<char>(ch));
  const unsigned char upper = static_cast<unsigned char>(vb::UCase(c.substr(0, 1))[0]);
  if (upper < 'A') return "";
  // 54 is 'A' (65) less 11, the first number after the ten digits. Character codes from 154 up
  // give three digits, of which the cut keeps the first two.
  return vb::ZeroPad(upper - 54, 2).substr(0, 2);
}

// Works in three stages: read and check the old file, build the new one in memory, then write and
// swap. Nothing in the folder is touched before the third stage.
bool ConvertDatabase(const std::string& oldFile, const std::string& folder, int capcodeLength) {
  std::string working = oldFile;
  try {
    // The old file is a path typed into a box: every touch of it and of the
    // folder goes through the folder gate (either may lie on a share).
    bool regular = false;
    try {
      regular = IsRegularFile(oldFile);
    } catch (const vb::VbException& e) {
      throw FileFailure{e.error, oldFile};
    }
    if (!regular) return false;
    const size_t length = static_cast<size_t>(368 + capcodeLength);
    std::vector<uint8_t> bytes;
    try {
      bytes = datafiles::ReadFile(oldFile);
    } catch (const vb::VbException& e) {
      throw FileFailure{e.error, oldFile};
    }
    // A wrong W often shows here: two records of W = 7 make 750 bytes, which leaves 374 over when
    // divided by 376. A size both lengths divide, such as 141000, passes either way, so passing
    // does not prove W right.
    if (bytes.empty() || bytes.size() % length != 0) return false;
    const size_t count = bytes.size() / length;
    // The records are counted in a signed 16-bit number.
    if (count > 32767) throw FileFailure{vb::MakeError(6), oldFile};

    // The new database in memory: every slot blank (Active "N", every other
    // byte zero, so no slot is in use), then each old record in use at its ID;
    // a later record of the same ID replaces an earlier one.
    DeviceRecord blank;
    blank.Active = "N";
    const RecordBuffer blankBytes = blank.ToBytes();
    std::vector<uint8_t> out(DeviceRecord::kSize * DeviceRecord::kMaxDevices);
    for (int i = 0; i < DeviceRecord::kMaxDevices; ++i)
      std::copy(blankBytes.bytes().begin(), blankBytes.bytes().end(), out.begin() + static_cast<long>(i * DeviceRecord::kSize));
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (size_t k = 0; k < count; ++k) {
      OldRecord old(all.substr(k * length, length), capcodeLength);
      DeviceRecord d = ConvertRecord(old);
      const double id = vb::Val(d.PagerNo);
      // Slots count from 0 and IDs from 1, so ID 0 has no slot; the range test also keeps the copy
      // below inside out.
      if (old.Get(kInUseFlag) != "Y" || id <= 0 || id > DeviceRecord::kMaxDevices) continue;
      const RecordBuffer rec = d.ToBytes();
      std::copy(rec.bytes().begin(), rec.bytes().end(),
                out.begin() + static_cast<long>((static_cast<size_t>(id) - 1) * DeviceRecord::kSize));
    }

    const std::string fresh = datafiles::Resolve(folder, "Devices.TMP");
    const std::string target = datafiles::Resolve(folder, "Devices.DBS");
    const std::string backup = datafiles::Resolve(folder, "Devices.BAK");
    const std::string kept = files::Join(folder, ".~convert-Devices.BAK.tmp");
    working = fresh;
    try {
      // The new file is complete under its temporary name before the present database is touched.
      datafiles::WriteSynced(fresh, out);
      if (conversionFileOperationHook()) conversionFileOperationHook()();
      working = target;
      datafiles::ReplaceKeepingBackup(fresh, target, backup, kept, [] {
        if (conversionFileOperationHook()) conversionFileOperationHook()();
      });
    } catch (const vb::VbException& e) {
      // The result is ignored: the error to report is the one that stopped the conversion, not a
      // leftover that could not be removed.
      FolderGatedOr(kept, false, [kept] { return ::unlink(kept.c_str()) == 0; });
      throw FileFailure{e.error, working};
    }
    return true;
  } catch (const FileFailure& f) {
    // Each failure is logged, but only a folder that does not answer and errors 75 and 76 (path or
    // file access) bring a message here. Others, such as overflow 6 for more than 32767 records,
    // are left to the caller's general text.
    LogError(f.error, kTag);
    if (FolderNotAnswering(f.error)) {
      ShowMessage(f.error.description, 0, 0, kIconCritical);
    } else if (f.error.number == 75 || f.error.number == 76) {
      ShowMessage("Please confirm that the file " + PathInText(f.path) + " " +
                      "exists and that you have the appropriate access permissions.",
                  0, 0, kIconCritical);
    }
    return false;
  }
}

}  // namespace orv

namespace orv {

namespace {

// Trimmed, without the folder separators at its end ("\" of old paths or "/").
std::string WithoutTrailingSeparators(const std::string& text) {
  // "/data//" gives "/data", while "/" alone gives an empty text, which the caller turns down as
  // not valid.
  std::string t = vb::Trim(text);
  while (!t.empty() && (t.back() == '\\' || t.back() == '/')) t.pop_back();
  return t;
}

constexpr const char* kPathNotValid = "Path is not valid. Please confirm database location.";

}  // namespace

// The checks run in the order old file, new folder, length, consent. A refusal returns at once
// with the focus on the box to correct and close still false.
ConversionOutcome RunConversionSequence(const ConversionRequest& request, const ConversionHooks& hooks) {
  ConversionOutcome out;
  out.oldFile = request.oldFile;
  out.newPath = request.newPath;
  try {
    out.oldFile = WithoutTrailingSeparators(request.oldFile);
    if (out.oldFile.empty() || !IsRegularFile(out.oldFile)) {
      ShowMessage(kPathNotValid, 0, 0, kIconCritical);
      out.focus = ConversionField::OldFile;
      return out;
    }
    out.newPath = WithoutTrailingSeparators(request.newPath);
    if (out.newPath.empty()) {
      ShowMessage(kPathNotValid, 0, 0, kIconCritical);
      out.focus = ConversionField::NewPath;
      return out;
    }
    // The folder is made before the length is checked, so it stays even when a later step stops
    // the sequence.
    if (!files::IsDirectory(out.newPath)) {
      if (ShowMessage("Folder does not exist. Do you want to create the " + PathInText(out.newPath) + " folder ?", 4, 6,
                      kIconQuestion) != kMsgYes) {
        out.focus = ConversionField::NewPath;
        return out;
      }
      // Cleared first, so that a value left by an earlier call is not reported; EACCES serves when
      // MakeDirs fails without setting one.
      errno = 0;
      if (!files::MakeDirs(out.newPath)) vb::RaiseErrno(errno ? errno : EACCES);
    }
    // This has to stop here: ConvertDatabase would take 0 as a length and cut records of 368
    // characters.
    if (request.capcodeLength == 0) {
      ShowMessage("Please verify Widearea capcode length used in old database.", 0, 0, kIconCritical);
      out.focus = ConversionField::Length;
      return out;
    }
    // Unlike the folder question, this one defaults to No (7), because going on replaces existing
    // data.
    if (ShowMessage(std::string("The original pager database will be overwritten. ") +
                        "Are you sure you want to continue?",
                    4, 7, kIconQuestion) != kMsgYes) {
      out.focus = ConversionField::OldFile;
      return out;
    }
    if (hooks.enableWindow) hooks.enableWindow(false);
    if (ConvertDatabase(out.oldFile, out.newPath, request.capcodeLength)) {
      if (ShowMessage("The new pager database has been created. Would like to load the new database now?", 4, 6,
                      kIconQuestion) == kMsgYes &&
          hooks.loadNewDatabase)
        hooks.loadNewDatabase();
    } else {
      ShowMessage(std::string("Database conversion failed. Please verify Widearea capcode length used in old database ") +
                      "and that you have the appropriate access permissions.",
                  0, 1, kIconCritical);
    }
    if (hooks.enableWindow) hooks.enableWindow(true);
    out.close = true;
    return out;
  } catch (const vb::VbException& e) {
    // Exceptions from the checks, the folder creation or the load hook end here. close stays
    // false, and the window may be enabled without having been disabled before.
    LogError(e.error, "ID22");
    if (hooks.enableWindow) hooks.enableWindow(true);
    if (FolderNotAnswering(e.error)) {
      ShowMessage(e.error.description, 0, 0, kIconCritical);
    } else if (e.error.number == 52) {
      ShowMessage(kPathNotValid, 0, 0, kIconCritical);
      out.focus = ConversionField::NewPath;
    }
    return out;
  }
}

}  // namespace orv

// Conversion of an old pager database file (fixed-position text records of
// 368 + W characters, W the widearea capcode length 7, 8 or 10) into a new
// device file "Devices.DBS"; the database it replaces is kept as "Devices.BAK".
#pragma once

#include <functional>
#include <string>

namespace orv {

// Converts oldFile into folder/Devices.DBS. False, quietly, when the old file
// is missing, holds no whole number of records or holds none; False with the
// error logged under "ID24" when a file operation fails (with a message for a
// file that cannot be reached). Devices.DBS is never missing afterwards: the
// new file is written and synced as Devices.TMP and put in place by renames,
// the old one linked to its backup name first.
bool ConvertDatabase(const std::string& oldFile, const std::string& folder, int capcodeLength);

// An old one-character group code as a two-character group number: "1".."9"
// give "01".."09", "0" gives "10", letters (any case) "A" "11" .. "Z" "36" and
// the characters above them continue the count; anything else is blank.
std::string ConvertGroupCode(const std::string& code);

// Called after each file operation of a conversion's final replacement (for
// tests that stop a conversion between two of them by throwing).
std::function<void()>& conversionFileOperationHook();

}  // namespace orv

namespace orv {

// The conversion window's Ok sequence over the values of its boxes. Messages
// go through ShowMessage; the window only shows the trimmed texts, moves the
// focus and closes.
enum class ConversionField { None, OldFile, NewPath, Length };
struct ConversionRequest {
  std::string oldFile;
  std::string newPath;
  int capcodeLength = 0;  // 0: no length chosen
};
struct ConversionHooks {
  std::function<void(bool)> enableWindow;  // disabled while converting
  std::function<void()> loadNewDatabase;   // Yes to the load question
};
struct ConversionOutcome {
  ConversionField focus = ConversionField::None;
  bool close = false;  // after every attempt, whatever its result
  std::string oldFile, newPath;  // the boxes' new texts
};
ConversionOutcome RunConversionSequence(const ConversionRequest& request, const ConversionHooks& hooks);

}  // namespace orv

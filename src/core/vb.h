// The rules of text and numbers that the stored files, protocols and messages
// depend on: numeric parsing, rounding, 16-bit Booleans, OLE dates, Format
// patterns and the run-time error numbers the log reports.
#pragma once

#include <cstdint>
#include <exception>
#include <ctime>
#include <string>
#include <string_view>

#include "core/runtime.h"

namespace orv::vb {

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;
inline int16_t Bool16(bool b) { return b ? kTrue : kFalse; }

// Val: the leading number of a text (blanks ignored, "&H" hex, stops at the first
// character that cannot continue the number); 0 when there is none.
double Val(std::string_view s);
// IsNumeric: the whole text (outer blanks aside) is one number.
bool IsNumeric(std::string_view s);
// Banker's rounding as CInt/CLng do it; throws VbError 6 (Overflow) out of range.
int16_t CInt(double v);
int32_t CLng(double v);
double RoundHalfEven(double v);

// Text helpers over single-byte text.
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Left/Mid/Right with 1-based Mid start; out-of-range parts give less text.
std::string Left(std::string_view s, size_t n);
std::string Right(std::string_view s, size_t n);
std::string Mid(std::string_view s, size_t start1, size_t n = std::string::npos);
// Zero-padded decimal as Format(v, "0000") gives it: "0001"; a negative value
// gets its sign in front of the padded digits ("-0001").
std::string ZeroPad(long long v, int width);
// A number in a Format pattern of digit placeholders: "0" a digit always
// shown, "#" a digit shown only when significant, "," (in the whole part)
// thousands separators, "." the decimal point. Rounds half away from zero, as
// Format does: "##.00" of 2.5 is "2.50" and of 0 ".00"; "#,##0" of 1234567 is
// "1,234,567"; "0000" of 7 is "0007".
std::string FormatNumber(double v, std::string_view pattern);
// A number as CStr writes it: a whole number below 1E+15 as its digits,
// any other value in at most 15 significant digits, with an exponent where
// its size asks for one ("1.5", "1E+20", "1.5E-07").
std::string NumberText(double v);
// Text padded with blanks or cut to exactly width characters.
std::string FixedWidth(std::string_view s, size_t width);

// OLE automation dates: days since 1899-12-30, time as the fraction.
struct DateParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};
double ToOleDate(const DateParts& p);
// A value outside years 100..9999 (or not a number) gives the zero date,
// 1899-12-30 00:00:00.
DateParts FromOleDate(double d);
// Local time of a clock value (the server works in local time, as "Now" did).
DateParts LocalParts(TimePoint t);
double ToOleDate(TimePoint t);           // local time
TimePoint FromOleDateLocal(double d);
// Weekday as Weekday() gives it: 1 Sunday .. 7 Saturday.
int Weekday(const DateParts& p);
// "Now" in the server's short date and long time form: "MM/DD/YYYY HH:MM:SS".
std::string NowText(TimePoint t);
// Format patterns the system uses: "mm/dd/yy", "mm/dd/yyyy", "hh:mm:ss",
// "hh:nn:ss", "yyyymmdd", "hhnnss", "mmyyyy", "mmmm yyyy", "ddd", "w" and their
// combinations of the letters d m y h n s with any separators; "AM/PM",
// "am/pm", "A/P" or "AMPM" anywhere in the pattern gives the 12-hour clock
// ("Hh:Nn AMPM" at 21:05 is "09:05 PM", midnight "12:00 AM").
std::string FormatDate(const DateParts& p, std::string_view pattern);

// A run-time error as the log reports it: number and description.
struct VbError {
  int number = 0;
  std::string description;
  std::string text() const;  // "Err #:" & number & " - " & description
};
// Maps an errno value to its run-time error number
// (53 File not found, 75 Path/File access error, 76 Path not found, 61 Disk full, ...).
VbError ErrorFromErrno(int err);
// The same for an operation on path: a missing folder is 76 (Path not found).
VbError ErrorFromErrno(int err, const std::string& path);
VbError MakeError(int number);  // with the standard description

// Thrown by logic code on a run-time error; the caller that handles the
// failure of the operation traps it.
struct VbException : std::exception {
  explicit VbException(VbError e) : error(std::move(e)) {}
  const char* what() const noexcept override { return error.description.c_str(); }
  VbError error;
};
// The run-time error of a failure as raised (a VbException's own); out of
// memory is error 7, any other failure error 51 with its words.
VbError ErrorOf(const std::exception& e);
[[noreturn]] void Raise(int number);
[[noreturn]] void RaiseErrno(int err);

}  // namespace orv::vb

/*
 * Gives the program string, number, date and error routines that behave as those of Visual Basic
 * do, for text held one byte to a character. Text becomes a number through one shared parser: one
 * caller takes a leading number and ignores the rest, the other wants the whole text used up.
 * Dates travel between a day count, broken-down parts and formatted text, with the civil-day
 * arithmetic in the middle, and local time enters only where a clock time point is converted.
 * Failures become numbered errors, either returned as values or thrown. Nothing is kept between
 * calls.
 */
#include "core/vb.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/folder_probe.h"

namespace orv::vb {

namespace {
// Tabs count as blanks here but not in LTrim and RTrim, which strip spaces alone. So IsNumeric
// refuses a number with a tab in front of it, while Val reads it.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Letters change case over the whole Windows-1252 set, the code page of the
// stored text: a-z, the accented letters (not the signs x and / at 0xD7 and
// 0xF7), and the pairs S/s, OE/oe, Z/z with caron and Y diaeresis.
char Upper(char ch) {
  // Where char is signed, the accented letters are negative, and the range tests below would miss
  // them without this conversion.
  unsigned char c = static_cast<unsigned char>(ch);
  // 0xFF is left to the switch: 32 less would give 0xDF, which is another lower-case letter and
  // not its capital.
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char(c - 32);
  switch (c) {
    case 0x9A: return char(0x8A);
    case 0x9C: return char(0x8C);
    case 0x9E: return char(0x8E);
    case 0xFF: return char(0x9F);
    default: return ch;
  }
}
char Lower(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  // The range ends at 0xDE because 0xDF has no capital in this code page; both Upper and Lower
  // leave it as it is.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char(c + 32);
  switch (c) {
    case 0x8A: return char(0x9A);
    case 0x8C: return char(0x9C);
    case 0x8E: return char(0x9E);
    case 0x9F: return char(0xFF);
    default: return ch;
  }
}

// Parses a number at s[i..]; returns the count of characters used (0: none).
size_t ParseNumber(std::string_view s, size_t i, double& out, bool allowBlanksInside) {
  size_t start = i;
  std::string digits;
  // The sign is kept in front of the digits, so strtod applies it to a decimal number; the
  // hexadecimal branch looks at it by itself.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) digits += s[i++];
  if (i + 1 < s.size() && s[i] == '&' && (s[i + 1] == 'H' || s[i + 1] == 'h')) {
    i += 2;
    // Accumulated without sign, so that a long run of digits wraps instead
    // of overflowing.
    unsigned long long u = 0;
    // Leading zeros count as digits and so choose the width: &HFFFF is -1, but &H0000FFFF has
    // eight digits and stays 65535.
    size_t n = 0;
    while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
      u = u * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0'
                                                                                      : (Upper(s[i]) - 'A' + 10));
      ++i;
      ++n;
    }
    long long v = static_cast<long long>(u);
    // A bare "&H" is no number; out is left untouched, as it is at the other return of 0.
    if (n == 0) return 0;
    // &H values of up to 4 digits are 16-bit and of up to 8 digits 32-bit, so
    // &HFFFF and &HFFFFFFFF are both -1.
    if (n <= 4 && v > 0x7FFF) v -= 0x10000;
    else if (n <= 8 && v > 0x7FFFFFFFLL) v -= 0x100000000LL;
    // The sign is applied after the width rule, so "-&HFFFF" is 1.
    out = (digits == "-") ? -double(v) : double(v);
    return i - start;
  }
  // At least one digit is needed: a lone sign or point sets no digit and ends in a return of 0. A
  // second point ends the number, so "1.2.3" is read as 1.2.
  bool any = false, dot = false;
  while (i < s.size()) {
    char c = s[i];
    if (c >= '0' && c <= '9') { digits += c; any = true; ++i; }
    else if (c == '.' && !dot) { digits += c; dot = true; ++i; }
    else if (allowBlanksInside && IsBlank(c)) { ++i; }
    else break;
  }
  if (!any) return 0;
  // The end is kept apart from i because an exponent counts only if digits follow its letter. In
  // "12E" two characters are used: Val gives 12, and IsNumeric says no.
  size_t used = i;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    size_t j = i + 1;
    // A D exponent is rewritten with "e", the form strtod reads: "1D3" becomes "1e3", which is
    // 1000.
    std::string exp = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
    size_t k = j;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') exp += s[k++];
    if (k > j) { digits += exp; used = k; }
  }
  // A number too large for a double comes back as infinity without an error here; CInt and CLng
  // then raise 6 on it.
  out = std::strtod(digits.c_str(), nullptr);
  return used - start;
}
}  // namespace

// Only the start of the text has to be a number: "12abc" is 12, and text that starts with none is
// 0, never an error.
double Val(std::string_view s) {
  // Blanks, tabs and line feeds are taken out first, wherever they stand
  // ("&H 1F" is 31, "1 e 2" is 100); a carriage return is not, and ends the number.
  std::string t;
  t.reserve(s.size());
  for (char c : s)
    if (!IsBlank(c) && c != '\n') t += c;
  double v = 0;
  if (ParseNumber(t, 0, v, false) == 0) return 0;
  return v;
}

// The parser must use up the whole trimmed text, so " 12 " and "&HFF" pass while "1 2" and "12abc"
// do not.
bool IsNumeric(std::string_view s) {
  std::string t = Trim(s);
  // Without this test empty text would pass, since the parser's 0 for "no number" would equal the
  // length 0.
  if (t.empty()) return false;
  double v;
  return ParseNumber(t, 0, v, false) == t.size();
}

double RoundHalfEven(double v) { return std::nearbyint(v); }  // default mode rounds half to even

// The range is tested after rounding: 32767.4 becomes 32767 and passes, while 32767.5 goes to the
// even 32768 and raises error 6.
int16_t CInt(double v) {
  double r = RoundHalfEven(v);
  // Written as a negated "in range" so that a NaN, for which both comparisons are false, raises as
  // well. Converting a value out of range would be undefined.
  if (!(r >= -32768.0 && r <= 32767.0)) Raise(6);
  return static_cast<int16_t>(r);
}

int32_t CLng(double v) {
  double r = RoundHalfEven(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) Raise(6);
  return static_cast<int32_t>(r);
}

std::string LTrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

std::string RTrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// The string RTrim returns lives until the end of the full expression, so LTrim may look at it
// through a view.
std::string Trim(std::string_view s) { return LTrim(RTrim(s)); }

std::string UCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = Upper(c);
  return r;
}

std::string LCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = Lower(c);
  return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string Left(std::string_view s, size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }

std::string Right(std::string_view s, size_t n) {
  // Also keeps the subtraction below from wrapping round when more characters are asked for than
  // there are.
  if (n >= s.size()) return std::string(s);
  return std::string(s.substr(s.size() - n));
}

// Positions count from 1, and 0 is taken as 1: Mid("abcd", 2, 2) is "bc". A length past the end is
// cut to what is there.
std::string Mid(std::string_view s, size_t start1, size_t n) {
  if (start1 < 1) start1 = 1;
  // string_view::substr throws when the start lies past the end, so that case gives empty text
  // here first.
  if (start1 > s.size()) return {};
  return std::string(s.substr(start1 - 1, n));
}

// The width counts digits only and never cuts: -7 at width 3 is "-007", and 1234 at width 3 stays
// "1234".
std::string ZeroPad(long long v, int width) {
  // As Format(v, "000"): the digits are padded, the sign goes in front of them.
  // The magnitude is taken unsigned: the most negative value has no positive twin.
  const unsigned long long magnitude =
      v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string digits = std::to_string(magnitude);
  int pad = std::max(0, width - static_cast<int>(digits.size()));
  return (v < 0 ? "-" : "") + std::string(static_cast<size_t>(pad), '0') + digits;
}

std::string NumberText(double v) {
  // Whole numbers below 1e15 are written out in full, and a negative zero becomes "0". From 1e15
  // on the 15-digit form takes over, which gives "1E+15".
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string text = buf;
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

// With "#,##0.00", 1234.5 is scaled to 123450, split into "1234" and "50", and joined as
// "1,234.50". Halves of the scaled value round away from zero here, unlike in CInt.
std::string FormatNumber(double v, std::string_view pattern) {
  size_t dot = pattern.find('.');
  std::string_view whole = pattern.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  int minWhole = 0, decimals = 0, minDecimals = 0;
  bool thousands = false;
  for (char c : whole) {
    if (c == '0') ++minWhole;
    else if (c == ',') thousands = true;
  }
  // The last "0" fixes how many decimals must stay: "0.0#" allows two and keeps at least one.
  for (char c : frac) {
    if (c == '0' || c == '#') ++decimals;
    if (c == '0') minDecimals = decimals;
  }
  // Rounding comes before the split so that a carry reaches the whole part: 9.996 with two
  // decimals becomes 1000, which is "10.00".
  double scaled = std::round(std::fabs(v) * std::pow(10.0, decimals));
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", scaled);
  std::string digits = buf;
  // Makes sure that a digit is left in front of the decimals: 0.05 with two decimals is "5",
  // padded to "005" and split into "0" and "05".
  if (digits.size() < size_t(decimals) + 1) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
  std::string intPart = digits.substr(0, digits.size() - size_t(decimals));
  std::string fracPart = digits.substr(digits.size() - size_t(decimals));
  // Optional decimals ("#") drop their trailing zeros.
  while (fracPart.size() > size_t(minDecimals) && fracPart.back() == '0') fracPart.pop_back();
  // The whole part loses its zeros before the pattern's minimum is put back, so 0.05 under "#.00"
  // is ".05". For all zeros the search finds nothing, and min limits the erase to the length.
  intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
  if (intPart.size() < size_t(minWhole)) intPart.insert(0, size_t(minWhole) - intPart.size(), '0');
  if (thousands) {
    // Working from the right keeps the positions still to come valid: "1234567" gets commas at 4
    // and then at 1.
    for (int k = static_cast<int>(intPart.size()) - 3; k > 0; k -= 3) intPart.insert(size_t(k), ",");
  }
  std::string out = intPart;
  // The point stays even without decimals after it ("#.##" of 5 is "5."), as in Format.
  if (dot != std::string_view::npos) out += "." + fracPart;
  // A negative value that rounds to zero shows no minus: -0.004 under "0.00" is "0.00".
  bool zero = scaled == 0;
  return (v < 0 && !zero ? "-" : "") + out;
}

// The result is exactly width characters long: longer text is cut, shorter text is filled with
// spaces.
std::string FixedWidth(std::string_view s, size_t width) {
  std::string r(s.substr(0, std::min(width, s.size())));
  r.resize(width, ' ');
  return r;
}

// --- dates ---------------------------------------------------------------

namespace {
// Days from 1970-01-01 for a civil date (Howard Hinnant's algorithm).
long long DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day falls at the end of one; January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The shift for negative years makes the division round
  // down, which keeps yoe within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}
// The inverse of DaysFromCivil. Day 0 gives era 4, year 369 of the era, day 306 and month index
// 10, which is 1 January 1970.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}
constexpr long long kOleEpochFromUnixDays = -25569;  // 1899-12-30 as days from 1970-01-01
}  // namespace

// Noon on 1900-01-01 is 2.5, and 06:00 on 1899-12-29 is -1.25. The parts are not checked here.
double ToOleDate(const DateParts& p) {
  long long days = DaysFromCivil(p.year, p.month, p.day) - kOleEpochFromUnixDays;
  double frac = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
  // Dates before the epoch keep the time as a positive fraction after a negative day.
  return days >= 0 ? days + frac : days - frac;
}

DateParts FromOleDate(double d) {
  // Outside the dates a stored date field can hold (years 100 to 9999) - a
  // damaged record, a NaN - there is no date to give: the zero date stands in.
  if (!std::isfinite(d) || d < -657434.0 || d >= 2958466.0) return DateParts{};
  // Truncation, not floor, undoes the form ToOleDate writes: -1.25 is day -1 and 0.25 of a day,
  // 06:00.
  double dayPart = std::trunc(d);
  double frac = std::fabs(d - dayPart);
  // Rounded to the nearest second, because most times have no exact binary fraction and cutting
  // could lose a second. 2.999999 rounds to 86400 seconds, which the next line turns into midnight
  // of day 3.
  long long secs = std::llround(frac * 86400.0);
  if (secs >= 86400) { secs -= 86400; dayPart += (d >= 0 ? 1 : -1); }
  DateParts p;
  CivilFromDays(static_cast<long long>(dayPart) + kOleEpochFromUnixDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  return p;
}

DateParts LocalParts(TimePoint t) {
  std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return DateParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

double ToOleDate(TimePoint t) { return ToOleDate(LocalParts(t)); }

TimePoint FromOleDateLocal(double d) {
  DateParts p = FromOleDate(d);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // Leaves it to mktime to work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return Clock::from_time_t(mktime(&tm));
}

int Weekday(const DateParts& p) {
  long long days = DaysFromCivil(p.year, p.month, p.day);  // 1970-01-01 was a Thursday
  // The added 7 keeps the remainder positive before 1970, and the 4 places Thursday: day 0 gives
  // 4, returned as 5, and day -1 gives 3, returned as 4, a Wednesday.
  int wd = static_cast<int>(((days % 7) + 7 + 4) % 7);     // 0 Sunday
  return wd + 1;
}

std::string NowText(TimePoint t) { return FormatDate(LocalParts(t), "mm/dd/yyyy hh:nn:ss"); }

// The pattern is read in runs of one letter, whatever its case, and the length of a run picks the
// form. Other characters are copied as they stand in the pattern.
std::string FormatDate(const DateParts& p, std::string_view pat) {
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // An AM/PM marker anywhere in the pattern switches the hours to the 12-hour
  // clock (midnight 12 AM, noon 12 PM).
  auto markerAt = [&](size_t at) -> size_t {
    // The length returned also tells the markers apart below: 5, 4 or 3 characters.
    for (std::string_view m : {"AM/PM", "AMPM", "A/P"}) {
      if (at + m.size() <= pat.size() && EqualsNoCase(pat.substr(at, m.size()), m)) return m.size();
    }
    return 0;
  };
  bool twelveHour = false;
  for (size_t k = 0; k < pat.size() && !twelveHour; ++k) twelveHour = markerAt(k) != 0;
  const int hour = twelveHour ? (p.hour % 12 == 0 ? 12 : p.hour % 12) : p.hour;
  const bool pm = p.hour >= 12;

  std::string out;
  char buf[16];
  // Decides whether "m" or "mm" is a minute or a month; the hour sets it and the other fields
  // clear it.
  bool lastWasHour = false;
  size_t i = 0;
  while (i < pat.size()) {
    // Markers are tried before the letter runs; otherwise the M of "AM/PM" would be read as a
    // month.
    if (size_t len = markerAt(i)) {
      // "AM/PM" and "A/P" take the case of the pattern; "AMPM" is the
      // system's designator, AM or PM.
      bool lower = len != 4 && pat[i] >= 'a' && pat[i] <= 'z';
      std::string mark = len == 3 ? (pm ? "P" : "A") : (pm ? "PM" : "AM");
      out += lower ? LCase(mark) : mark;
      lastWasHour = false;
      i += len;
      continue;
    }
    char c = Lower(pat[i]);
    size_t n = 1;
    while (i + n < pat.size() && Lower(pat[i + n]) == c) ++n;
    switch (c) {
      case 'y':
        // Any run shorter than four letters gives two digits: 2005 is "05".
        if (n >= 4) std::snprintf(buf, sizeof buf, "%04d", p.year);
        else std::snprintf(buf, sizeof buf, "%02d", p.year % 100);
        out += buf;
        lastWasHour = false;
        break;
      case 'm':
        // "mm" right after an hour means minutes, else the month.
        if (lastWasHour && n <= 2) {
          std::snprintf(buf, sizeof buf, n == 1 ? "%d" : "%02d", p.minute);
          out += buf;
        } else if (n >= 4) {
          out += kMonths[(p.month - 1) % 12];
        } else if (n == 3) {
          out += std::string(kMonths[(p.month - 1) % 12]).substr(0, 3);
        } else {
          std::snprintf(buf, sizeof buf, n == 1 ? "%d" : "%02d", p.month);
          out += buf;
        }
        lastWasHour = false;
        break;
      case 'd':
        if (n >= 4) out += kDays[Weekday(p) - 1];
        else if (n == 3) out += std::string(kDays[Weekday(p) - 1]).substr(0, 3);
        else {
          std::snprintf(buf, sizeof buf, n == 1 ? "%d" : "%02d", p.day);
          out += buf;
        }
        lastWasHour = false;
        break;
      case 'h':
        std::snprintf(buf, sizeof buf, n == 1 ? "%d" : "%02d", hour);
        out += buf;
        lastWasHour = true;
        break;
      case 'w':
        // "w": the weekday as a number, 1 Sunday .. 7 Saturday.
        if (n == 1) out += std::to_string(Weekday(p));
        else out.append(pat.substr(i, n));
        lastWasHour = false;
        break;
      case 'n':
        std::snprintf(buf, sizeof buf, n == 1 ? "%d" : "%02d", p.minute);
        out += buf;
        lastWasHour = false;
        break;
      case 's':
        std::snprintf(buf, sizeof buf, n == 1 ? "%d" : "%02d", p.second);
        out += buf;
        lastWasHour = false;
        break;
      default:
        out.append(pat.substr(i, n));
        // A colon or a space keeps the hour in mind and other literals drop it: in "hh:mm" the
        // "mm" is minutes, in "hh-mm" it is the month.
        if (c != ':' && c != ' ') lastWasHour = lastWasHour && c == ':';
        break;
    }
    i += n;
  }
  return out;
}

// --- errors --------------------------------------------------------------

std::string VbError::text() const { return "Err #:" + std::to_string(number) + " - " + description; }

// A number not listed keeps its value and gets the general description.
VbError MakeError(int number) {
  const char* d = "Application-defined or object-defined error";
  switch (number) {
    case 5: d = "Invalid procedure call or argument"; break;
    case 6: d = "Overflow"; break;
    case 7: d = "Out of memory"; break;
    case 9: d = "Subscript out of range"; break;
    case 11: d = "Division by zero"; break;
    case 51: d = "Internal error"; break;
    case 13: d = "Type mismatch"; break;
    case 52: d = "Bad file name or number"; break;
    case 53: d = "File not found"; break;
    case 54: d = "Bad file mode"; break;
    case 55: d = "File already open"; break;
    case 57: d = "Device I/O error"; break;
    case 58: d = "File already exists"; break;
    case 61: d = "Disk full"; break;
    case 62: d = "Input past end of file"; break;
    case 63: d = "Bad record number"; break;
    case 67: d = "Too many files"; break;
    case 68: d = "Device unavailable"; break;
    case 70: d = "Permission denied"; break;
    case 71: d = "Disk not ready"; break;
    case 75: d = "Path/File access error"; break;
    case 76: d = "Path not found"; break;
  }
  return VbError{number, d};
}

// The program's own errors pass through unchanged and a failed allocation becomes 7. Others become
// 51 with the exception's text added, so that the cause can still be seen.
VbError ErrorOf(const std::exception& e) {
  if (auto* v = dynamic_cast<const VbException*>(&e)) return v->error;
  if (dynamic_cast<const std::bad_alloc*>(&e)) return MakeError(7);
  VbError err = MakeError(51);
  err.description += std::string(" (") + e.what() + ")";
  return err;
}

VbError ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return MakeError(53);
    case ENOTDIR: return MakeError(76);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY: return MakeError(75);
    case ENOSPC:
    case EDQUOT: return MakeError(61);
    case EEXIST: return MakeError(58);
    case EMFILE:
    case ENFILE: return MakeError(67);
    case ENOMEM: return MakeError(7);
    case ENODEV:
    case ENXIO: return MakeError(68);
    case EINVAL:
    case ENAMETOOLONG: return MakeError(52);
    // An errno without a counterpart is reported as a device error, with the system's message
    // added to tell it apart.
    default: {
      VbError e = MakeError(57);
      e.description += std::string(" (") + std::strerror(err) + ")";
      return e;
    }
  }
}

// ENOENT alone does not say whether the file or its folder is missing. Here a missing folder gives
// 76 and a missing file in an existing folder 53; a bare file name has no parent to look at and
// gives 53.
VbError ErrorFromErrno(int err, const std::string& path) {
  if (err == ENOENT) {
    // The look at the folder goes through its gate (it may be a share that
    // hangs); one that does not answer is taken as there.
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (!parent.empty() && !FolderGatedOr(parent, true, [parent] {
          // With an error code passed, is_directory answers false on failure instead of throwing.
          std::error_code ec;
          return std::filesystem::is_directory(parent, ec);
        }))
      return MakeError(76);
  }
  return ErrorFromErrno(err);
}

// Does not return; CInt and CLng rely on this to keep their casts within range.
void Raise(int number) { throw VbException(MakeError(number)); }
// Has no path to look at, so ENOENT is always 53 here.
void RaiseErrno(int err) { throw VbException(ErrorFromErrno(err)); }

}  // namespace orv::vb

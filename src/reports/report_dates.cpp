/*
 * Parses a date text from left to right with one shared position that the small helpers move
 * forward. The caller's parts are written only after the whole text has been accepted, so a failed
 * parse leaves them as they were.
 */
#include "reports/report_dates.h"

#include <cctype>

namespace orv {

namespace {

// Reads 1..maxDigits decimal digits at pos; false when there are none.
bool Digits(std::string_view s, size_t& pos, int maxDigits, int& value, int& count) {
  value = 0;
  count = 0;
  while (pos < s.size() && count < maxDigits && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++count;
  }
  return count > 0;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

void SkipBlanks(std::string_view s, size_t& pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
}

// The month indexes the table, so it must be 1 to 12; ParseReportDate tests that earlier in the
// same condition.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

}  // namespace

bool ParseReportDate(std::string_view text, vb::DateParts& out) {
  size_t pos = 0;
  SkipBlanks(text, pos);
  int month, day, year, n;
  if (!Digits(text, pos, 2, month, n) || !Expect(text, pos, '/')) return false;
  if (!Digits(text, pos, 2, day, n) || !Expect(text, pos, '/')) return false;
  // The digit count, not the value, decides the form: "05" becomes 2005, while "005" has three
  // digits and is refused.
  if (!Digits(text, pos, 4, year, n) || (n != 2 && n != 4)) return false;
  if (n == 2) year += 2000;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || year < 100) return false;
  vb::DateParts p;
  p.year = year;
  p.month = month;
  p.day = day;
  p.hour = p.minute = p.second = 0;
  SkipBlanks(text, pos);
  if (pos < text.size()) {
    int hour, minute, second = 0;
    if (!Digits(text, pos, 2, hour, n) || !Expect(text, pos, ':')) return false;
    if (!Digits(text, pos, 2, minute, n) || n != 2) return false;
    if (Expect(text, pos, ':') && (!Digits(text, pos, 2, second, n) || n != 2)) return false;
    SkipBlanks(text, pos);
    if (pos < text.size()) {
      const std::string ampm = vb::UCase(text.substr(pos, 2));
      if (ampm != "AM" && ampm != "PM") return false;
      if (hour < 1 || hour > 12) return false;
      // Turns the twelve-hour clock into 0 to 23: 12:30 AM becomes 0:30, 12:30 PM stays, and 1:05
      // PM becomes 13:05. The range test above keeps "13:05 PM" out.
      if (ampm == "AM" && hour == 12) hour = 0;
      if (ampm == "PM" && hour != 12) hour += 12;
      pos += 2;
      SkipBlanks(text, pos);
    }
    if (hour > 23 || minute > 59 || second > 59) return false;
    p.hour = hour;
    p.minute = minute;
    p.second = second;
  }
  if (pos != text.size()) return false;
  out = p;
  return true;
}

std::string MonthKey(const vb::DateParts& p) { return vb::FormatDate(p, "mm_yyyy"); }

}  // namespace orv

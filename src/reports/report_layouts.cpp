/*
 * Holds the report layouts as a table built once, and formats single values for them. BuildLayouts
 * fills the table in the order of ReportLayoutId, because GetReportLayout uses the id as an index.
 * Each cell names a field of its command's table and a format, and FormatReportValue picks its way
 * of printing from that format text alone: empty, the date format, all zeros, or another number
 * format. A value that does not suit its format is printed as it came, so bad table data still
 * shows on the page.
 */
#include "reports/report_layouts.h"

#include <cctype>
#include <cmath>

#include "core/vb.h"
#include "reports/report_dates.h"

namespace orv {

namespace {

// Also the mark by which FormatReportValue knows a date cell, so cells with dates must use exactly
// this text. "nn" is the minutes, as "mm" is the month.
constexpr const char* kDate = "mm/dd/yy hh:nn:ss AM/PM";
constexpr CellAlign L = CellAlign::Left, C = CellAlign::Center;

// Fills what every layout states; growth, rule, captions and page count keep their defaults unless
// BuildLayouts sets them through v.back() right after the push, before the next layout is added.
ReportLayout Make(ReportLayoutId id, const char* name, ReportCommand command, int width, const char* title,
                  std::vector<std::vector<ReportCell>> lines, std::vector<bool> bands) {
  ReportLayout l;
  l.id = id;
  l.name = name;
  l.command = command;
  l.pageWidth = width;
  l.designedTitle = title;
  l.lines = std::move(lines);
  l.lineBands = std::move(bands);
  return l;
}

std::vector<ReportLayout> BuildLayouts() {
  std::vector<ReportLayout> v;
  // Shared by the Activity and Monitor layouts, so a change of a column here changes both. The
  // last cell ends at 5900 + 5150 = 11050, the page width.
  const std::vector<ReportCell> activity = {{"Date & Time", "DateTime", kDate, C, 0, 2100},
                                            {"Source", "Source", "", C, 2100, 2200},
                                            {"Source ID / Device ID", "DeviceNo", "0000", C, 4300, 1500},
                                            {"Message / Status", "Message", "", L, 5900, 5150}};
  v.push_back(Make(ReportLayoutId::Activity, "ZT_RPT_GEN_Activity", ReportCommand::Activity, 11050, "Activity Report",
                   {activity}, {false}));
  v.back().growLine = 0, v.back().growCell = 3;
  // Has no detail lines, so growLine and growCell stay at -1 and there is no cell to index.
  v.push_back(Make(ReportLayoutId::Statistics, "ZT_RPT_GEN_Statistics", ReportCommand::StatisticsGroup, 11050,
                   "Statistics Report", {}, {}));
  v.push_back(Make(ReportLayoutId::FailedMessages, "ZT_RPT_GEN_FailedMessages", ReportCommand::FailedMessages, 11050,
               "Failed Messages Report",
               {{{"Date & Time", "DateTime", kDate, C, 0, 2100},
                 {"Source", "Source", "", C, 2100, 1900},
                 {"Device ID", "DeviceNo", "0000", C, 4000, 900},
                 {"Message / Status", "Message", "", L, 5000, 4550},
                 {"Details", "Reason", "", C, 9550, 1500}}},
               {false}));
  v.back().growLine = 0, v.back().growCell = 3;
  // Two detail lines for each row, with one band flag for each line. The second line's cells stand
  // at the same places as the request cells above them, so request and response can be compared
  // down the column.
  v.push_back(Make(ReportLayoutId::Supervision, "ZT_RPT_GEN_Supervision", ReportCommand::Supervision, 11050,
               "Device Supervision Report",
               {{{"Device ID", "DeviceNo", "0000", C, 0, 1000},
                 {"Last Status Request", "RequestDateTime", kDate, C, 1000, 2200},
                 {"Status Request Count", "RequestCount", "0", C, 3200, 1800},
                 {"Status", "FailureDesc", "", L, 5100, 5950}},
                {{"Last Status Response", "ResponseDateTime", kDate, C, 1000, 2200},
                 {"Response Source (COM) Request Count", "ResponseSource", "0", C, 3200, 1800}}},
               {true, false}));
  v.back().ruleUnderRow = true, v.back().pageCount = false;
  v.back().growLine = 0, v.back().growCell = 3, v.back().alwaysGrows = true;
  // Left edge of the ten group columns, set as two lines of five cells, each 650 wide: 11300 + 5 *
  // 650 = 14550, the page width. The caption over them spans the same 3250.
  const int g = 11300;
  v.push_back(Make(ReportLayoutId::PagerDB, "ZT_RPT_GEN_PagerDB", ReportCommand::PagerDB, 14550, "Device Database Report",
               {{{"Device ID", "PagerNo", "0000", C, 0, 1300},
                 {"Service", "Service", "", C, 1300, 1500},
                 {"Baud Rate", "Baud", "", C, 2800, 900},
                 {"Format", "Format", "", C, 3700, 900},
                 {"Active", "Active", "", C, 4600, 1000},
                 {"Dialout Number", "ExtPhone", "", L, 5600, 2000},
                 {"Description", "UserName", "", L, 7600, 2600},
                 {"Group Device", "IsGroup", "", C, 10200, 1100},
                 {"1st", "Group1", "00", C, g, 650},
                 {"2nd", "Group2", "00", C, g + 650, 650},
                 {"3rd", "Group3", "00", C, g + 1300, 650},
                 {"4th", "Group4", "00", C, g + 1950, 650},
                 {"5th", "Group5", "00", C, g + 2600, 650}},
                {{"Device Type", "DeviceType", "0000000", C, 0, 1300},
                 {"Device Code", "CapCode", "0000000", C, 1300, 1500},
                 {"Mode", "Mode", "", C, 2800, 900},
                 {"Divert To", "DivertTo", "0000", C, 3700, 900},
                 {"Time Stamp", "TimeStamp", "", C, 4600, 1000},
                 {"Subscriber / Password", "ExtCapcode", "0000000000", L, 5600, 2000, "ExtPassword"},
                 {"Location", "UserDep", "", L, 7600, 2600},
                 {"Group ID", "GroupNo", "00", C, 10200, 1100},
                 {"6th", "Group6", "00", C, g, 650},
                 {"7th", "Group7", "00", C, g + 650, 650},
                 {"8th", "Group8", "00", C, g + 1300, 650},
                 {"9th", "Group9", "00", C, g + 1950, 650},
                 {"10th", "Group10", "00", C, g + 2600, 650}},
                {{"Supervised", "Supervised", "", C, 4600, 1000}, {"S/N", "SN", "0000000", L, 7600, 2600}}},
               {true, false, true}));
  v.back().ruleUnderRow = true;
  // Each caption repeats the place of the cells beneath it, so moving those cells means moving the
  // caption as well.
  v.back().captionsAbove = {{"Device Information", {7600, 2600}}, {"Membership in Groups", {g, 3250}}};
  v.push_back(Make(ReportLayoutId::AlarmDB, "ZT_RPT_GEN_AlarmDB", ReportCommand::AlarmDB, 11050,
               "Alarm Points Database Report",
               {{{"Alarm Point", "AlarmNo", "000", C, 0, 1200},
                 {"Device ID", "PagerNo", "0000", C, 1200, 1200},
                 {"Message", "Message", "", L, 2500, 8550}}},
               {false}));
  v.push_back(Make(ReportLayoutId::WirelessDB, "ZT_RPT_GEN_WirelessDB", ReportCommand::WirelessDB, 11050,
               "Wireless Pendants Database Report",
               {{{"Pendant ID", "DeviceNo", "000", C, 0, 1100},
                 {"Pendant Code", "DeviceCode", "0000000", C, 1100, 1400},
                 {"Device ID", "PagerNo", "0000", C, 2500, 1100},
                 {"Message", "Message", "", L, 3700, 7350}}},
               {false}));
  v.push_back(Make(ReportLayoutId::Monitor, "ZT_RPT_GEN_Monitor", ReportCommand::Monitor, 11050,
                   "System Monitor Report", {activity}, {false}));
  v.back().growLine = 0, v.back().growCell = 3, v.back().alwaysGrows = true;
  return v;
}

// True only for a format made up wholly of "0"; other digits do not count. Such a format gives its
// length as the width to pad to.
bool AllDigitsOrZeros(std::string_view f) {
  if (f.empty()) return false;
  for (char c : f)
    if (c != '0') return false;
  return true;
}

}  // namespace

const ReportLayout& GetReportLayout(ReportLayoutId id) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the language makes this first build safe between threads.
  static const std::vector<ReportLayout> layouts = BuildLayouts();
  return layouts[static_cast<size_t>(id)];
}

std::string FormatReportValue(std::string_view value, std::string_view format) {
  if (format.empty()) return std::string(value);
  // Compares the text, not the pointer, so an equal format from elsewhere is a date format too.
  if (format == kDate) {
    vb::DateParts p;
    if (!ParseReportDate(value, p)) return std::string(value);
    return vb::FormatDate(p, format);
  }
  // A number: optional sign, digits, optional decimals.
  const std::string t = vb::Trim(value);
  // Scans the text by hand because strtod alone would accept a number followed by other text.
  // "12A" stops at the "A" and is printed unchanged.
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0, digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  // No digits at all, as in "" or "-", or anything left over means this is not a number. Up to 15
  // digits a double holds a whole number exactly and llround stays in range; longer ones are
  // printed unchanged rather than rounded.
  if (digits == 0 || i != t.size() || digits > 15) return std::string(value);
  const double v = std::strtod(t.c_str(), nullptr);
  // Example: "7" in "0000" prints "0007", and "12.5" in "000" is rounded first and prints "013". A
  // format such as "#,##0" goes to FormatNumber instead.
  if (AllDigitsOrZeros(format)) return vb::ZeroPad(std::llround(v), static_cast<int>(format.size()));
  return vb::FormatNumber(v, format);
}

}  // namespace orv

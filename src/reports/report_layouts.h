// The eight report layouts as data: page width, title, the columns of each
// detail line with their headings, fields, formats and places (twips from the
// left margin), and the value formats they print with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reports/report_engine.h"

namespace orv {

enum class ReportLayoutId { Activity, Statistics, FailedMessages, Supervision, PagerDB, AlarmDB, WirelessDB, Monitor };

enum class CellAlign { Left, Center, Right };

struct ReportCell {
  const char* heading;
  const char* field;
  const char* format;  // "" prints the value unchanged
  CellAlign align;
  int x;
  int width;
  const char* besideField = nullptr;  // a second field printed after the first (ExtPassword)
};

struct ReportLayout {
  ReportLayoutId id = ReportLayoutId::Activity;
  const char* name = "";        // "ZT_RPT_GEN_Activity"
  ReportCommand command = ReportCommand::Activity;
  int pageWidth = 11050;        // twips
  const char* designedTitle = "";
  std::vector<std::vector<ReportCell>> lines;  // detail lines, each with its heading row
  std::vector<bool> lineBands;                 // light grey band behind detail line i
  bool ruleUnderRow = false;
  bool pageCount = true;                       // "Page %p of %P", else "Page %p"
  int growLine = -1, growCell = -1;            // the message field that may grow
  bool alwaysGrows = false;                    // the monitor's message grows as designed
  std::vector<std::pair<const char*, std::pair<int, int>>> captionsAbove;  // text over x..x+width
};

const ReportLayout& GetReportLayout(ReportLayoutId id);

// A value in a layout format: "mm/dd/yy hh:nn:ss AM/PM" for dates, "0000"
// and its kin for leading zeros, "#,##0" for thousands. A value that is not
// of the format's kind prints unchanged.
std::string FormatReportValue(std::string_view value, std::string_view format);

}  // namespace orv

// Dates as the archive and the report filters write them: month/day/year
// with a two- or four-digit year (two digits mean 20YY), optionally followed
// by a time "h:mm[:ss]" with an optional AM or PM.
#pragma once

#include <string>
#include <string_view>

#include "core/vb.h"

namespace orv {

// Reads "MM/DD/YY HH:MM:SS" and its shorter forms into parts. False when the
// text is not such a date (an impossible day or time included); trailing
// blanks are allowed, other trailing text is not.
bool ParseReportDate(std::string_view text, vb::DateParts& out);

// The month key "MM_YYYY" of a date.
std::string MonthKey(const vb::DateParts& p);

}  // namespace orv

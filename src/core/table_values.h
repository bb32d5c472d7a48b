// The values of the report tables' comma-separated lines, as their builders
// write them and the report engine reads them back: one rule for every
// column of every table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A value as a table line holds it: as it is, or, when it holds a comma or a
// double quote, in double quotes with its own double quotes doubled; so a
// text keeps its commas (a port's source "Serial Port 5, COMP1", a page's
// text) and the values after it keep their columns.
std::string TableValue(std::string_view text);

// The values of a table line, split at the commas outside double quotes: a
// quoted value loses its quotes (a doubled one stands for one) and keeps its
// blanks; the blanks around a value are trimmed. A quote that is never
// closed runs to the end of the line.
std::vector<std::string> SplitTableLine(std::string_view line);

}  // namespace orv

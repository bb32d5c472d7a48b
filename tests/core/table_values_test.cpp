// The report tables' values: what a builder writes comes back whole through
// the split the report engine reads a line with, and lines as other writers
// left them (unquoted values, a quote left open) split as they read.
#include "core/table_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

using V = std::vector<std::string>;

TEST(TableValues, EveryValueComesBackWholeAndLinesSplitAtTheCommasOutsideQuotes) {
  const V values = {"Serial Port 5, COMP1", "005", "say \"hi\", then go", "\"", ",", "", "  inner  blanks, kept  ",
                    "plain"};
  std::string line;
  for (const std::string& v : values) line += (line.empty() ? "" : ", ") + TableValue(v);
  EXPECT_EQ(SplitTableLine(line), values) << line;
  EXPECT_EQ(TableValue("plain text"), "plain text");

  const struct {
    const char* line;
    V values;
  } lines[] = {
      {"a,b, c ,", {"a", "b", "c", ""}},
      {"  \"x, y\"  , z", {"x, y", "z"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"open, to the end", {"open, to the end"}},
      {"\"quoted\" tail , next", {"quoted tail", "next"}},
      {"mid\"quote, x", {"mid\"quote", "x"}},
      {"", {""}},
  };
  for (const auto& c : lines) EXPECT_EQ(SplitTableLine(c.line), c.values) << c.line;
}

}  // namespace
}  // namespace orv

/*
 * Quotes single values for a comma-separated report line and splits such a line back into its
 * values. The two functions are counterparts: TableValue doubles inner quotes, and SplitTableLine,
 * moving one index forward from value to value, makes them single again. A value written unquoted
 * loses its outer blanks when it is read back.
 */
#include "core/table_values.h"

namespace orv {

std::string TableValue(std::string_view text) {
  if (text.find_first_of(",\"") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<std::string> SplitTableLine(std::string_view line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::string value;
    if (at < line.size() && line[at] == '"') {
      for (++at; at < line.size(); ++at) {
        if (line[at] != '"') {
          value += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          value += '"';
          ++at;
        } else {
          ++at;
          break;
        }
      }
      // What stands between the closing quote and the comma belongs to the
      // value (blanks trimmed).
      const size_t comma = line.find(',', at);
      std::string_view rest = line.substr(at, comma == std::string_view::npos ? line.npos : comma - at);
      while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
      value += rest;
      at = comma;
    } else {
      const size_t comma = line.find(',', at);
      std::string_view v = line.substr(at, comma == std::string_view::npos ? line.npos : comma - at);
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      value = std::string(v);
      at = comma;
    }
    out.push_back(std::move(value));
    // The value is stored before this test, so an empty line gives one empty value, and "a," gives
    // "a" and an empty one.
    if (at == std::string_view::npos) break;
    ++at;
  }
  return out;
}

}  // namespace orv

// The filter and sort texts of the report windows, parsed into a tree. A
// filter is conditions "Column op value" (op one of >=, <=, <>, <, >, = or
// LIKE; a value in single quotes with quotes doubled, or bare: a number, or a
// date "m/d/yyyy" with an optional time "h:mm[:ss] [AM|PM]") joined by AND,
// and OR between parenthesised groups. A sort is "Column ASC|DESC" items
// joined by ",". A malformed text throws ReportSyntaxError.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct ReportSyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class FilterOp { Eq, Ne, Lt, Le, Gt, Ge, Like };

struct FilterNode {
  enum class Kind { And, Or, Condition };
  Kind kind = Kind::And;
  std::vector<FilterNode> children;  // And, Or
  // Condition
  std::string column;
  FilterOp op = FilterOp::Eq;
  std::string value;  // without its quotes, doubled quotes made single
  bool quoted = false;
};

// An empty or blank filter gives an And without children (every row).
FilterNode ParseFilter(std::string_view text);

struct SortKey {
  std::string column;
  bool descending = false;
};
// An empty or blank sort gives no keys.
std::vector<SortKey> ParseSort(std::string_view text);

// A typed text as a literal inside a quoted filter value: quotes doubled,
// "%", "_" and "[" escaped as "[%]", "[_]" and "[[]".
std::string FilterLiteral(std::string_view text);

// A LIKE pattern of the filter language ("%" any run, "_" one character,
// "[c]" the character c itself) as an SQLite LIKE pattern with "\" as its
// escape character.
std::string LikePatternForSqlite(std::string_view pattern);

}  // namespace orv

/*
 * Turns the text of a filter or a sort into plain data and prepares typed text for use inside a
 * filter. The filter parser is recursive descent over one cursor: an OR level calls an AND level,
 * which calls a primary that is either a parenthesised OR or a single condition, so AND binds
 * tighter than OR. Column names are checked only for their shape and values stay text, so a column
 * that no table has still parses. FilterLiteral and LikePatternForSqlite work at the two ends of a
 * LIKE value: one writes the bracket escapes, the other turns them into SQLite's backslash
 * escapes.
 */
#include "reports/report_filter.h"

#include <cctype>

#include "core/vb.h"

namespace orv {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The cast matters: a UTF-8 byte above 127 may be a negative char, for which isalpha is undefined.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  FilterNode Parse() {
    SkipSpace();
    if (AtEnd()) return FilterNode{};
    FilterNode root = ParseOr();
    SkipSpace();
    if (!AtEnd()) Error("unexpected text");
    return root;
  }

 private:
  [[noreturn]] void Error(const std::string& what) const {
    // The cursor counts from 0 and the message from 1, so a filter that starts with a wrong
    // character reports position 1.
    throw ReportSyntaxError("Invalid filter (" + what + " at position " + std::to_string(pos_ + 1) + ")");
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
  }
  // A keyword followed by a non-identifier character.
  bool Keyword(std::string_view word) {
    // Blanks are consumed even when the word then fails to match, so a caller that needs its old
    // place must save it first.
    SkipSpace();
    // The cursor never passes the end of the text, so this subtraction cannot wrap.
    if (s_.size() - pos_ < word.size()) return false;
    if (!vb::EqualsNoCase(s_.substr(pos_, word.size()), word)) return false;
    const size_t end = pos_ + word.size();
    // Keeps a longer identifier whole: "ORDER" is not read as OR followed by "DER".
    if (end < s_.size() && IsIdent(s_[end])) return false;
    pos_ = end;
    return true;
  }

  // A single operand comes back unwrapped, so And and Or nodes built from operands hold at least
  // two children. "A=1 OR B=2 AND C=3" gives Or[A=1, And[B=2, C=3]].
  FilterNode ParseOr() {
    FilterNode first = ParseAnd();
    if (!Keyword("OR")) return first;
    FilterNode node;
    node.kind = FilterNode::Kind::Or;
    node.children.push_back(std::move(first));
    do node.children.push_back(ParseAnd());
    while (Keyword("OR"));
    return node;
  }

  FilterNode ParseAnd() {
    FilterNode first = ParsePrimary();
    if (!Keyword("AND")) return first;
    FilterNode node;
    node.kind = FilterNode::Kind::And;
    node.children.push_back(std::move(first));
    do node.children.push_back(ParsePrimary());
    while (Keyword("AND"));
    return node;
  }

  FilterNode ParsePrimary() {
    SkipSpace();
    if (AtEnd()) Error("condition missing");
    if (s_[pos_] == '(') {
      ++pos_;
      FilterNode inner = ParseOr();
      SkipSpace();
      if (AtEnd() || s_[pos_] != ')') Error("\")\" missing");
      ++pos_;
      return inner;
    }
    return ParseCondition();
  }

  FilterNode ParseCondition() {
    FilterNode c;
    c.kind = FilterNode::Kind::Condition;
    SkipSpace();
    if (AtEnd() || !IsIdentStart(s_[pos_])) Error("column name missing");
    const size_t start = pos_;
    while (!AtEnd() && IsIdent(s_[pos_])) ++pos_;
    c.column = std::string(s_.substr(start, pos_ - start));
    SkipSpace();
    if (Keyword("LIKE")) {
      c.op = FilterOp::Like;
    } else {
      // Two-character operators are tried first; otherwise ">=5" would be read as ">" with the
      // value "=5".
      auto two = s_.substr(pos_, 2);
      if (two == ">=") c.op = FilterOp::Ge, pos_ += 2;
      else if (two == "<=") c.op = FilterOp::Le, pos_ += 2;
      else if (two == "<>") c.op = FilterOp::Ne, pos_ += 2;
      else if (!AtEnd() && s_[pos_] == '<') c.op = FilterOp::Lt, ++pos_;
      else if (!AtEnd() && s_[pos_] == '>') c.op = FilterOp::Gt, ++pos_;
      else if (!AtEnd() && s_[pos_] == '=') c.op = FilterOp::Eq, ++pos_;
      else Error("operator missing");
    }
    SkipSpace();
    if (AtEnd()) Error("value missing");
    if (s_[pos_] == '\'') {
      c.quoted = true;
      ++pos_;
      for (;;) {
        if (AtEnd()) Error("closing quote missing");
        if (s_[pos_] == '\'') {
          // A doubled quote is one quote of the value and the scan goes on; a lone one ends it.
          // 'O''Brien' gives O'Brien, and '' gives an empty value.
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            c.value += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        c.value += s_[pos_++];
      }
      return c;
    }
    if (c.op == FilterOp::Like) Error("LIKE needs a quoted pattern");
    c.value = BareValue();
    return c;
  }

  // A bare number, or a bare date with an optional time and AM/PM.
  std::string BareValue() {
    const size_t start = pos_;
    // Stops at parentheses as well as blanks, so in "(DeviceNo>=5)" the value is "5" and the ")"
    // is left for ParsePrimary.
    auto word = [&] {
      while (!AtEnd() && !IsSpace(s_[pos_]) && s_[pos_] != '(' && s_[pos_] != ')' && s_[pos_] != '\'') ++pos_;
    };
    word();
    if (pos_ == start) Error("value missing");
    std::string value(s_.substr(start, pos_ - start));
    if (value.find('/') == std::string::npos) return value;
    // A date may go on with its time and AM/PM, each after one or more blanks.
    const size_t save = pos_;
    SkipSpace();
    const size_t t = pos_;
    word();
    std::string time(s_.substr(t, pos_ - t));
    // The next word is a time only if it starts with a digit and has a colon. In
    // "DateTime>=1/2/2024 AND ..." it is "AND", so the cursor goes back and ParseAnd can read it.
    // An empty word fails the colon test before time[0] is looked at.
    if (time.find(':') == std::string::npos || !std::isdigit(static_cast<unsigned char>(time[0]))) {
      pos_ = save;
      return value;
    }
    value += " " + time;
    const size_t save2 = pos_;
    if (Keyword("AM")) return value + " AM";
    if (Keyword("PM")) return value + " PM";
    pos_ = save2;
    return value;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

FilterNode ParseFilter(std::string_view text) { return Parser(text).Parse(); }

// Splits at commas and reads each item as a column with an optional direction, ascending by
// default. "DateTime DESC, DeviceNo" gives two keys, the second ascending. An empty item, as after
// a trailing comma, throws.
std::vector<SortKey> ParseSort(std::string_view text) {
  std::vector<SortKey> keys;
  if (vb::Trim(text).empty()) return keys;
  size_t pos = 0;
  for (;;) {
    const size_t comma = text.find(',', pos);
    const std::string item = vb::Trim(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
    size_t i = 0;
    if (item.empty() || !IsIdentStart(item[0])) throw ReportSyntaxError("Invalid sort \"" + std::string(text) + "\"");
    while (i < item.size() && IsIdent(item[i])) ++i;
    SortKey k;
    k.column = item.substr(0, i);
    const std::string rest = vb::Trim(std::string_view(item).substr(i));
    if (rest.empty() || vb::EqualsNoCase(rest, "ASC")) k.descending = false;
    else if (vb::EqualsNoCase(rest, "DESC")) k.descending = true;
    else throw ReportSyntaxError("Invalid sort \"" + std::string(text) + "\"");
    keys.push_back(std::move(k));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return keys;
}

// Example: "it's 5%" becomes "it''s 5[%]"; the parser later undoes the doubled quote and
// LikePatternForSqlite the brackets.
std::string FilterLiteral(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\'') out += "''";
    else if (c == '%') out += "[%]";
    else if (c == '_') out += "[_]";
    else if (c == '[') out += "[[]";
    else out += c;
  }
  return out;
}

std::string LikePatternForSqlite(std::string_view p) {
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    // Only a bracket pair around exactly one character is an escape: "[%]" becomes "\%" and "[[]"
    // becomes "[", while "[ab]" is copied as it stands.
    if (c == '[' && i + 2 < p.size() && p[i + 2] == ']') {
      const char lit = p[i + 1];
      if (lit == '%' || lit == '_' || lit == '\\') out += '\\';
      out += lit;
      i += 2;
    } else if (c == '\\') {
      // A backslash is ordinary text in the filter language but the escape character in the
      // result, so it is doubled.
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orv

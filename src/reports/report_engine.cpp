#include "reports/report_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <chrono>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/files.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "reports/report_connection.h"
#include "reports/report_dates.h"
#include "reports/report_filter.h"

namespace orv {

namespace {

[[noreturn]] void Fail(int number, const std::string& text) { throw vb::VbException(vb::VbError{number, text}); }

// A value as a number: optional sign, digits, optional decimal part.
bool ParseNumber(std::string_view s, double& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0 || i != s.size()) return false;
  out = std::strtod(std::string(s).c_str(), nullptr);
  return std::isfinite(out);
}

bool ParseDate(std::string_view s, double& out) {
  vb::DateParts p;
  if (!ParseReportDate(s, p)) return false;
  out = vb::ToOleDate(p);
  return true;
}

// The typed value of a table value; false when it is not of the type.
bool TypedValue(ColumnType t, std::string_view s, double& out) {
  if (t == ColumnType::Number) return ParseNumber(s, out);
  if (t == ColumnType::Date) return ParseDate(s, out);
  return false;
}

// Windows-1252 code points of the bytes 0x80..0x9F (0 where undefined).
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || (n == 1 && c < 0xC2)) return false;
    if (n && i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

sqlite3* Db() {
  sqlite3* db = cnReports().db();
  if (!db) Fail(3704, "Operation is not allowed when the object is closed.");
  return db;
}

[[noreturn]] void FailSql(sqlite3* db) { Fail(3146, std::string("Report data source failed: ") + sqlite3_errmsg(db)); }

StatementPtr Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    FailSql(db);
  }
  return StatementPtr(s);
}

void Exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) FailSql(db);
}

std::vector<std::string> SplitValues(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    out.push_back(vb::Trim(std::string_view(line).substr(start, comma == std::string::npos ? line.npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string SqlTable(ReportCommand c) { return "r" + std::to_string(static_cast<int>(c)); }
std::string T(size_t i) { return "t" + std::to_string(i); }
std::string N(size_t i) { return "n" + std::to_string(i); }

// Loads the command's table file into the SQL table r<command>: per column a
// text t<i> and, for typed columns, a value n<i> (NULL when the text is not
// of the type). Returns the column names.
std::vector<std::string> LoadTable(ReportCommand c, std::vector<ColumnType>& types) {
  sqlite3* db = Db();
  const std::string path = files::ResolveNoCase(gProgramFolder, ReportCommandTable(c));
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(53, std::string("File not found (") + path + ")");
  std::string line;
  if (!std::getline(in, line)) Fail(3001, std::string("The table ") + ReportCommandTable(c) + " has no header line");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> columns = SplitValues(TableTextToUtf8(line));
  types.clear();
  for (const auto& col : columns) types.push_back(ReportColumnType(col));
  const std::string table = SqlTable(c);
  Exec(db, "DROP TABLE IF EXISTS " + table);
  std::string create = "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO " + table + " VALUES (NULL";
  for (size_t i = 0; i < columns.size(); ++i) {
    create += ", " + T(i) + " TEXT, " + N(i) + " REAL";
    insert += ", ?, ?";
  }
  Exec(db, create + ")");
  Exec(db, "BEGIN");
  try {
    StatementPtr ins = Prepare(db, insert + ")");
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      const std::vector<std::string> values = SplitValues(TableTextToUtf8(line));
      sqlite3_reset(ins.get());
      sqlite3_clear_bindings(ins.get());
      for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& v = i < values.size() ? values[i] : std::string();
        sqlite3_bind_text(ins.get(), static_cast<int>(2 * i + 1), v.data(), static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
        double d;
        if (TypedValue(types[i], v, d)) sqlite3_bind_double(ins.get(), static_cast<int>(2 * i + 2), d);
      }
      if (sqlite3_step(ins.get()) != SQLITE_DONE) FailSql(db);
    }
    Exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return columns;
}

int FindColumn(const std::vector<std::string>& columns, std::string_view name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (vb::EqualsNoCase(columns[i], name)) return static_cast<int>(i);
  return -1;
}

struct Binding {
  bool isText;
  std::string text;
  double number = 0;
};

const char* OpSql(FilterOp op) {
  switch (op) {
    case FilterOp::Eq: return " = ";
    case FilterOp::Ne: return " <> ";
    case FilterOp::Lt: return " < ";
    case FilterOp::Le: return " <= ";
    case FilterOp::Gt: return " > ";
    case FilterOp::Ge: return " >= ";
    case FilterOp::Like: return " LIKE ";
  }
  return " = ";
}

// The filter tree as SQL over the loaded table, its values as bindings.
std::string FilterSql(const FilterNode& node, const std::vector<std::string>& columns,
                      const std::vector<ColumnType>& types, std::vector<Binding>& binds) {
  if (node.kind != FilterNode::Kind::Condition) {
    if (node.children.empty()) return "1";
    std::string out = "(";
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (i) out += node.kind == FilterNode::Kind::And ? " AND " : " OR ";
      out += FilterSql(node.children[i], columns, types, binds);
    }
    return out + ")";
  }
  const int col = FindColumn(columns, node.column);
  if (col < 0) Fail(3001, "Invalid filter: the table has no column " + node.column);
  const size_t i = static_cast<size_t>(col);
  if (node.op == FilterOp::Like) {
    binds.push_back({true, LikePatternForSqlite(node.value)});
    return "(" + T(i) + " LIKE ? ESCAPE '\\')";
  }
  const ColumnType t = types[i];
  if (t == ColumnType::Text) {
    binds.push_back({true, node.value});
    return "(" + T(i) + OpSql(node.op) + "? COLLATE NOCASE)";
  }
  double v;
  if (!TypedValue(t, vb::Trim(node.value), v))
    Fail(3001, "Invalid filter: \"" + node.value + "\" is not a " + (t == ColumnType::Number ? "number" : "date") +
                   " for the column " + node.column);
  binds.push_back({false, "", v});
  return "(" + N(i) + OpSql(node.op) + "?)";
}

std::string OrderSql(const std::vector<SortKey>& keys, const std::vector<std::string>& columns,
                     const std::vector<ColumnType>& types) {
  std::string out;
  for (const SortKey& k : keys) {
    const int col = FindColumn(columns, k.column);
    if (col < 0) Fail(3001, "Invalid sort: the table has no column " + k.column);
    const size_t i = static_cast<size_t>(col);
    const char* dir = k.descending ? " DESC" : " ASC";
    if (!out.empty()) out += ", ";
    if (types[i] != ColumnType::Text) out += N(i) + dir + ", ";
    out += T(i) + " COLLATE NOCASE" + dir;
  }
  return out;
}

void Bind(sqlite3_stmt* s, const std::vector<Binding>& binds, int first) {
  for (size_t b = 0; b < binds.size(); ++b) {
    const int at = first + static_cast<int>(b);
    if (binds[b].isText)
      sqlite3_bind_text(s, at, binds[b].text.data(), static_cast<int>(binds[b].text.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_double(s, at, binds[b].number);
  }
}

// Compares two texts by typed value (numbers and dates) or without regard to case.
int CompareValues(ColumnType t, const std::string& a, const std::string& b) {
  double x, y;
  const bool hx = TypedValue(t, a, x), hy = TypedValue(t, b, y);
  if (hx != hy) return hx ? 1 : -1;  // values not of the type first, as NULLs sort
  if (hx && x != y) return x < y ? -1 : 1;
  const std::string ua = vb::UCase(a), ub = vb::UCase(b);
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

ReportRunTimes gTimes;

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

std::array<std::unique_ptr<ReportRecordset>, kReportCommandCount>& Recordsets() {
  static std::array<std::unique_ptr<ReportRecordset>, kReportCommandCount> sets;
  return sets;
}

const StateReset kReset([] {
  for (auto& r : Recordsets())
    if (r) {
      r->Close();
      r->Filter.clear();
      r->Sort.clear();
    }
});

}  // namespace

struct ReportRecordset::Statement {
  StatementPtr stmt;
  sqlite3* db = nullptr;
};

ReportRecordset::ReportRecordset() = default;
ReportRecordset::~ReportRecordset() = default;

void ReportRecordset::Close() {
  open_ = false;
  columns_.clear();
  ids_.clear();
  ids_.shrink_to_fit();
  groups_.clear();
  fetch_.reset();
  groupRows_.reset();
}

std::vector<size_t> ReportRecordset::GroupRows(size_t g) {
  if (!open_ || g >= groups_.size() || !groupRows_) return {};
  if (cnReports().db() != groupRows_->db) Fail(3704, "Operation is not allowed when the object is closed.");
  const Group& group = groups_[g];
  sqlite3_stmt* s = groupRows_->stmt.get();
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  sqlite3_bind_double(s, 1, param1_);
  sqlite3_bind_double(s, 2, param2_);
  if (group.deviceIsNumber) {
    sqlite3_bind_double(s, 3, group.deviceValue);
    sqlite3_bind_int(s, 4, 1);
  }
  sqlite3_bind_text(s, 5, group.deviceNo.data(), static_cast<int>(group.deviceNo.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 6, group.deviceType.data(), static_cast<int>(group.deviceType.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 7, group.source.data(), static_cast<int>(group.source.size()), SQLITE_TRANSIENT);
  std::vector<size_t> rows;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    rows.push_back(ids_.size());
    ids_.push_back(sqlite3_column_int64(s, 0));
  }
  if (rc != SQLITE_DONE) FailSql(groupRows_->db);
  return rows;
}

int ReportRecordset::ColumnIndex(std::string_view name) const { return FindColumn(columns_, name); }

std::vector<std::string> ReportRecordset::Row(size_t i) const {
  if (!open_ || i >= ids_.size() || !fetch_) Fail(3021, "Either BOF or EOF is True, or the current record has been deleted.");
  if (cnReports().db() != fetch_->db) Fail(3704, "Operation is not allowed when the object is closed.");
  sqlite3_stmt* s = fetch_->stmt.get();
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, ids_[i]);
  std::vector<std::string> row;
  if (sqlite3_step(s) != SQLITE_ROW) FailSql(fetch_->db);
  for (size_t c = 0; c < columns_.size(); ++c) {
    const unsigned char* t = sqlite3_column_text(s, static_cast<int>(c));
    row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  return row;
}

const char* ReportCommandName(ReportCommand c) {
  static const char* const names[] = {"REP_GEN_Activity",   "REP_GEN_Statistics_Group", "REP_GEN_FailedMessages",
                                      "REP_GEN_Supervision", "REP_GEN_PagerDB",          "REP_GEN_AlarmDB",
                                      "REP_GEN_WirelessDB",  "REP_GEN_Monitor"};
  return names[static_cast<int>(c)];
}

const char* ReportCommandTable(ReportCommand c) {
  static const char* const tables[] = {"Message.txt", "Message.txt", "Failed.txt",   "Supervision.txt",
                                       "Pager.txt",   "Alarm.txt",   "Wireless.txt", "Monitor.txt"};
  return tables[static_cast<int>(c)];
}

ColumnType ReportColumnType(std::string_view column) {
  static const char* const numbers[] = {"DeviceNo",         "PagerNo",        "AlarmNo",         "DeviceCode",
                                        "Capcode",          "RequestCount",   "ResponseReceived", "FailureDetected",
                                        "ResponseSource",   "UnSolicited",    "SourceID",        "GroupNo",
                                        "DivertTo",         "RepeatTime"};
  static const char* const dates[] = {"DateTime", "RequestDateTime", "ResponseDateTime"};
  for (const char* n : numbers)
    if (vb::EqualsNoCase(column, n)) return ColumnType::Number;
  for (const char* d : dates)
    if (vb::EqualsNoCase(column, d)) return ColumnType::Date;
  return ColumnType::Text;
}

ReportRecordset& ReportRecordsetOf(ReportCommand c) {
  auto& slot = Recordsets()[static_cast<size_t>(c)];
  if (!slot) slot = std::make_unique<ReportRecordset>();
  return *slot;
}

void RunReportCommand(ReportCommand c, double param1, double param2) {
  ReportRecordset& rs = ReportRecordsetOf(c);
  rs.Close();
  // The texts are checked before anything is loaded.
  const FilterNode filter = [&] {
    try {
      return ParseFilter(rs.Filter);
    } catch (const ReportSyntaxError& e) {
      Fail(3001, e.what());
    }
  }();
  std::vector<SortKey> sort;
  try {
    sort = ParseSort(rs.Sort);
  } catch (const ReportSyntaxError& e) {
    Fail(3001, e.what());
  }
  sqlite3* db = Db();
  std::vector<ColumnType> types;
  gTimes = {};
  auto started = std::chrono::steady_clock::now();
  std::vector<std::string> columns = LoadTable(c, types);
  gTimes.loadMs = MsSince(started);
  started = std::chrono::steady_clock::now();
  const int dateCol = FindColumn(columns, "DateTime"), devCol = FindColumn(columns, "DeviceNo"),
            typeCol = FindColumn(columns, "DeviceType"), srcCol = FindColumn(columns, "Source");
  if (c == ReportCommand::StatisticsGroup) {
    if (dateCol < 0 || devCol < 0 || typeCol < 0 || srcCol < 0)
      Fail(3001, "The table Message.txt lacks a grouped column");
    // The groups are read from an index in their order, with the date last,
    // so that the period and the counts need no pass over the table.
    const size_t dv = static_cast<size_t>(devCol), ty = static_cast<size_t>(typeCol), sr = static_cast<size_t>(srcCol),
                 dt = static_cast<size_t>(dateCol);
    Exec(db, "CREATE INDEX " + SqlTable(c) + "_groups ON " + SqlTable(c) + " (" + N(dv) + ", " + T(dv) + ", " + T(ty) +
                 " COLLATE NOCASE, " + T(sr) + " COLLATE NOCASE, " + N(dt) + ")");
  }
  gTimes.indexMs = MsSince(started);
  started = std::chrono::steady_clock::now();
  const std::string table = SqlTable(c);
  std::vector<Binding> binds;
  std::vector<int64_t> ids;
  std::vector<ReportRecordset::Group> groups;

  std::unique_ptr<ReportRecordset::Statement> groupRows;
  if (c == ReportCommand::StatisticsGroup) {
    const size_t dv = static_cast<size_t>(devCol), ty = static_cast<size_t>(typeCol), sr = static_cast<size_t>(srcCol),
                 dt = static_cast<size_t>(dateCol);
    // The filter and the sort apply to the group rows: their three columns only.
    const std::vector<std::string> groupColumns = {"DeviceNo", "DeviceType", "Source"};
    std::vector<std::string> mapped(columns.size());
    mapped[dv] = columns[dv];
    mapped[ty] = columns[ty];
    mapped[sr] = columns[sr];
    std::vector<Binding> fb;
    const std::string where = FilterSql(filter, mapped, types, fb);
    for (const SortKey& k : sort)
      if (FindColumn(groupColumns, k.column) < 0) Fail(3001, "Invalid sort: the group rows have no column " + k.column);
    StatementPtr s = Prepare(db, "SELECT " + N(dv) + ", " + T(dv) + ", MIN(" + T(ty) + "), MIN(" + T(sr) +
                                     "), COUNT(*) FROM " + table + " WHERE " + N(dt) + " >= ? AND " + N(dt) +
                                     " < ? AND " + where + " GROUP BY " + N(dv) + ", " + T(dv) + ", " + T(ty) +
                                     " COLLATE NOCASE, " + T(sr) + " COLLATE NOCASE");
    sqlite3_bind_double(s.get(), 1, param1);
    sqlite3_bind_double(s.get(), 2, param2);
    Bind(s.get(), fb, 3);
    auto text = [&](int col) {
      const unsigned char* t = sqlite3_column_text(s.get(), col);
      return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    // Device numbers group by value: "12" and "0012" form one group.
    std::map<std::tuple<double, std::string, std::string>, size_t> numbered;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      ReportRecordset::Group g;
      g.deviceIsNumber = sqlite3_column_type(s.get(), 0) != SQLITE_NULL;
      g.deviceValue = g.deviceIsNumber ? sqlite3_column_double(s.get(), 0) : 0;
      g.deviceNo = text(1);
      g.deviceType = text(2);
      g.source = text(3);
      g.count = static_cast<size_t>(sqlite3_column_int64(s.get(), 4));
      if (g.deviceIsNumber) {
        auto [it, added] = numbered.emplace(std::make_tuple(g.deviceValue, vb::UCase(g.deviceType), vb::UCase(g.source)),
                                            groups.size());
        if (!added) {
          groups[it->second].count += g.count;
          continue;
        }
      }
      groups.push_back(std::move(g));
    }
    if (rc != SQLITE_DONE) FailSql(db);
    const std::vector<ColumnType> groupTypes = {ColumnType::Number, ColumnType::Text, ColumnType::Text};
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
      for (const SortKey& k : sort) {
        const size_t g = static_cast<size_t>(FindColumn(groupColumns, k.column));
        const std::string& x = g == 0 ? a.deviceNo : g == 1 ? a.deviceType : a.source;
        const std::string& y = g == 0 ? b.deviceNo : g == 1 ? b.deviceType : b.source;
        const int r = CompareValues(groupTypes[g], x, y);
        if (r != 0) return k.descending ? r > 0 : r < 0;
      }
      return false;
    });
    groupRows = std::make_unique<ReportRecordset::Statement>();
    groupRows->db = db;
    groupRows->stmt = Prepare(db, "SELECT id FROM " + table + " WHERE " + N(dt) + " >= ? AND " + N(dt) + " < ? AND ((" +
                                      N(dv) + " = ?) OR (" + N(dv) + " IS NULL AND ? IS NULL AND " + T(dv) +
                                      " = ?)) AND " + T(ty) + " = ? COLLATE NOCASE AND " + T(sr) +
                                      " = ? COLLATE NOCASE ORDER BY " + N(dt) + ", id");
  } else {
    const std::string where = FilterSql(filter, columns, types, binds);
    std::string order = OrderSql(sort, columns, types);
    StatementPtr s = Prepare(db, "SELECT id FROM " + table + " WHERE " + where + " ORDER BY " +
                                     (order.empty() ? std::string("id") : order + ", id"));
    Bind(s.get(), binds, 1);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(s.get(), 0));
    if (rc != SQLITE_DONE) FailSql(db);
  }

  std::string select = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) select += (i ? ", " : "") + T(i);
  auto fetch = std::make_unique<ReportRecordset::Statement>();
  fetch->stmt = Prepare(db, select + " FROM " + table + " WHERE id = ?");
  fetch->db = db;
  rs.columns_ = std::move(columns);
  rs.ids_ = std::move(ids);
  rs.groups_ = std::move(groups);
  rs.tableName_ = table;
  rs.fetch_ = std::move(fetch);
  rs.groupRows_ = std::move(groupRows);
  rs.param1_ = param1;
  rs.param2_ = param2;
  rs.open_ = true;
  gTimes.queryMs = MsSince(started);
}

const ReportRunTimes& LastReportRunTimes() { return gTimes; }

std::string TableTextToUtf8(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || ValidUtf8(text)) return std::string(text);
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) out += ch;
    else if (c < 0xA0) AppendUtf8(out, kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : 0xFFFD);
    else AppendUtf8(out, c);
  }
  return out;
}

}  // namespace orv

/*
 * Runs a report command by loading its table file into SQLite, turning the recordset's filter and
 * sort into SQL and keeping only the ids of the matching rows. Row later reads the texts of one
 * row by its id. The grouped command keeps groups with counts instead, and GroupRows turns a group
 * into row numbers that Row accepts. Results depend on the loaded tables, so they can be read only
 * while the connection still has the handle it had during the run.
 */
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
#include "core/table_values.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "reports/report_connection.h"
#include "reports/report_dates.h"
#include "reports/report_filter.h"

namespace orv {

namespace {

[[noreturn]] void FailQuery(int number, const std::string& text) { throw vb::VbException(vb::VbError{number, text}); }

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
  // The whole text must have been consumed, which keeps out forms that strtod alone would take,
  // such as "1e5" or "0x10". "5." and ".5" pass, a lone "-" does not, and a value too large for a
  // double fails the finite test.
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
  // A text column has no typed value, so its n column stays NULL and comparisons use the t column.
  if (t == ColumnType::Number) return ParseNumber(s, out);
  if (t == ColumnType::Date) return ParseDate(s, out);
  return false;
}

}  // namespace

// A prepared statement, finalised when it goes; outside the anonymous
// namespace, since ReportRecordset::Statement (declared in the header) holds one.
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

namespace {

sqlite3* Db(const ReportConnection& connection) {
  sqlite3* db = connection.db();
  if (!db) FailQuery(3704, "Operation is not allowed when the object is closed.");
  return db;
}

// The message is copied into the exception before a caller's ROLLBACK runs on the same handle and
// replaces it.
[[noreturn]] void FailSql(sqlite3* db) { FailQuery(3146, std::string("Report data source failed: ") + sqlite3_errmsg(db)); }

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

// Of several columns with the same name the first wins; -1 means none, and callers must test for
// it before using the result as an index.
int FindColumn(const std::vector<std::string>& columns, std::string_view name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (vb::EqualsNoCase(columns[i], name)) return static_cast<int>(i);
  return -1;
}

// Tables and columns get numbered names, so the header texts of a file do not enter the SQL.
// FindColumn gives the position from which T and N build the names.
std::string SqlTable(ReportCommand c) { return "r" + std::to_string(static_cast<int>(c)); }
std::string T(size_t i) { return "t" + std::to_string(i); }
std::string N(size_t i) { return "n" + std::to_string(i); }

// The rows of one device number text, device type and source exactly as the
// table holds them: the grouped command's unit. Every column a filter of the
// grouped command may name is the same on all rows of one such set, so the
// filter is decided once per set instead of once per row.
struct RowSet {
  std::string deviceNo, deviceType, source;
};

// Loads the command's table file into the SQL table r<command>: per column a
// text t<i> and, for typed columns, a value n<i> (NULL when the text is not
// of the type). Returns the column names. With rowSets (the grouped command)
// each row also gets the number g of its RowSet (its index in rowSets).
std::vector<std::string> LoadTable(sqlite3* db, const std::string& path, ReportCommand c,
                                   std::vector<ColumnType>& types, std::vector<RowSet>* rowSets,
                                   const ReportStep& step) {
  std::ifstream in(path, std::ios::binary);
  if (!in) FailQuery(53, std::string("File not found (") + path + ")");
  in.seekg(0, std::ios::end);
  const long long size = in.tellg() > 0 ? static_cast<long long>(in.tellg()) : 0;
  in.seekg(0);
  long long read = 0;
  std::string line;
  if (!std::getline(in, line)) FailQuery(3001, std::string("The table ") + ReportCommandTable(c) + " has no header line");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> columns = SplitTableLine(TableTextToUtf8(line));
  types.clear();
  for (const auto& col : columns) types.push_back(ReportColumnType(col));
  const std::string table = SqlTable(c);
  // Dropping and creating happen before the transaction begins, so a load that fails in the loop
  // leaves an empty table and not the rows of the previous run.
  Exec(db, "DROP TABLE IF EXISTS " + table);
  std::string create = "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO " + table + " VALUES (NULL";
  for (size_t i = 0; i < columns.size(); ++i) {
    create += ", " + T(i) + " TEXT, " + N(i) + " REAL";
    insert += ", ?, ?";
  }
  const int dv = FindColumn(columns, "DeviceNo"), ty = FindColumn(columns, "DeviceType"),
            sr = FindColumn(columns, "Source");
  // Without all three columns the rows get no set number; RunReportCommandOn then refuses the
  // grouped command before it uses one.
  const bool sets = rowSets && dv >= 0 && ty >= 0 && sr >= 0;
  if (rowSets) rowSets->clear();
  if (sets) {
    create += ", g INTEGER";
    insert += ", ?";
  }
  Exec(db, create + ")");
  Exec(db, "BEGIN");
  try {
    StatementPtr ins = Prepare(db, insert + ")");
    // A set's key: its three texts, each preceded by its length in bytes.
    std::unordered_map<std::string, int64_t> setOf;
    std::string key;
    const std::string none;
    size_t lines = 0;
    while (std::getline(in, line)) {
      // The added 1 stands for the newline that getline removed; a carriage return is still part
      // of the line here, so the count follows the bytes of the file.
      read += static_cast<long long>(line.size()) + 1;
      if (step && ++lines % 4096 == 0) step(read, size);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      const std::vector<std::string> values = SplitTableLine(TableTextToUtf8(line));
      sqlite3_reset(ins.get());
      // A reset keeps the old bindings. Without clearing them, a value that is not of its column's
      // type would inherit the number of the row before instead of NULL.
      sqlite3_clear_bindings(ins.get());
      // Column i fills parameters 2i+1 and 2i+2, so column 3 uses 7 and 8. A short line is filled
      // up with empty texts, and values beyond the header are ignored.
      for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& v = i < values.size() ? values[i] : none;
        sqlite3_bind_text(ins.get(), static_cast<int>(2 * i + 1), v.data(), static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
        double d;
        if (TypedValue(types[i], v, d)) sqlite3_bind_double(ins.get(), static_cast<int>(2 * i + 2), d);
      }
      if (sets) {
        auto value = [&](int col) -> const std::string& {
          return static_cast<size_t>(col) < values.size() ? values[static_cast<size_t>(col)] : none;
        };
        key.clear();
        // The lengths keep different triples apart: "1", "23" and "12", "3" would otherwise join
        // to the same text.
        for (int col : {dv, ty, sr}) {
          const uint32_t size = static_cast<uint32_t>(value(col).size());
          key.append(reinterpret_cast<const char*>(&size), sizeof size);
          key += value(col);
        }
        // The size before the push is the index the new set will get. A known key keeps its first
        // number, so g is always a valid index into rowSets.
        auto [it, added] = setOf.try_emplace(key, static_cast<int64_t>(rowSets->size()));
        if (added) rowSets->push_back({value(dv), value(ty), value(sr)});
        // The set number follows the column pairs: with 10 columns it is parameter 21.
        sqlite3_bind_int64(ins.get(), static_cast<int>(2 * columns.size() + 1), it->second);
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

// isText tells which of the two values Bind uses; the other one is left at its default.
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
    // A node without children lets every row through.
    if (node.children.empty()) return "1";
    std::string out = "(";
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (i) out += node.kind == FilterNode::Kind::And ? " AND " : " OR ";
      out += FilterSql(node.children[i], columns, types, binds);
    }
    return out + ")";
  }
  const int col = FindColumn(columns, node.column);
  if (col < 0) FailQuery(3001, "Invalid filter: the table has no column " + node.column);
  const size_t i = static_cast<size_t>(col);
  // A pattern is matched against the text even in number and date columns, so its value need not
  // be of the column's type.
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
    FailQuery(3001, "Invalid filter: \"" + node.value + "\" is not a " + (t == ColumnType::Number ? "number" : "date") +
                   " for the column " + node.column);
  binds.push_back({false, "", v});
  // Rows whose text is not of the type hold NULL here, and SQL treats a comparison with NULL as
  // not true. They fail this condition even for "<>".
  return "(" + N(i) + OpSql(node.op) + "?)";
}

std::string OrderSql(const std::vector<SortKey>& keys, const std::vector<std::string>& columns,
                     const std::vector<ColumnType>& types) {
  std::string out;
  for (const SortKey& k : keys) {
    const int col = FindColumn(columns, k.column);
    if (col < 0) FailQuery(3001, "Invalid sort: the table has no column " + k.column);
    const size_t i = static_cast<size_t>(col);
    const char* dir = k.descending ? " DESC" : " ASC";
    if (!out.empty()) out += ", ";
    // A typed column sorts by value first, so 2 comes before 10, and then by text to order equal
    // values such as 7 and 07. Descending on column 0 gives "n0 DESC, t0 COLLATE NOCASE DESC".
    if (types[i] != ColumnType::Text) out += N(i) + dir + ", ";
    out += T(i) + " COLLATE NOCASE" + dir;
  }
  return out;
}

// SQLite counts parameters from 1. The grouped query passes 3 as first, because its period takes
// parameters 1 and 2.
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
  // Mirrors the order OrderSql asks of SQLite, for group rows that are sorted in memory: value
  // first, then the text without regard to case.
  const bool hx = TypedValue(t, a, x), hy = TypedValue(t, b, y);
  if (hx != hy) return hx ? 1 : -1;  // values not of the type first, as NULLs sort
  if (hx && x != y) return x < y ? -1 : 1;
  const std::string ua = vb::UCase(a), ub = vb::UCase(b);
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

// Times of the latest RunReportCommand. They are cleared before the run, so they stay zero when it
// throws; a direct call of RunReportCommandOn does not change them.
ReportRunTimes gTimes;

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

std::array<std::unique_ptr<ReportRecordset>, kReportCommandCount>& Recordsets() {
  static std::array<std::unique_ptr<ReportRecordset>, kReportCommandCount> sets;
  return sets;
}

// The recordsets themselves are kept, so references handed out by ReportRecordsetOf stay good
// after a reset. Filter and Sort are cleared here because Close leaves them alone.
const StateReset kReportEngineReset([] {
  for (auto& r : Recordsets())
    if (r) {
      r->Close();
      r->Filter.clear();
      r->Sort.clear();
    }
});

}  // namespace

// The handle is kept beside the statement so that Row and GroupRows can tell whether the
// connection was closed or reopened since the run. While the statement exists SQLite keeps the
// closed handle allocated, so a new one cannot get the same address.
struct ReportRecordset::Statement {
  StatementPtr stmt;
  sqlite3* db = nullptr;
};

ReportRecordset::ReportRecordset() = default;
ReportRecordset::~ReportRecordset() = default;

// Filter and Sort survive, since RunReportCommandOn closes the recordset before it parses them.
// Row numbers obtained earlier lose their meaning.
void ReportRecordset::Close() {
  open_ = false;
  columns_.clear();
  ids_.clear();
  ids_.shrink_to_fit();
  groups_.clear();
  fetch_.reset();
  groupRows_.reset();
}

// Returns row numbers for Row, not database ids. Each call appends the group's ids to ids_: with 5
// ids held, a group of 3 rows gets 5, 6 and 7, and numbers from earlier calls stay valid until
// Close. A closed recordset, an unknown group or a run that was not grouped gives an empty list.
std::vector<size_t> ReportRecordset::GroupRows(size_t g) {
  if (!open_ || g >= groups_.size() || !groupRows_) return {};
  if (!connection_ || connection_->db() != groupRows_->db) FailQuery(3704, "Operation is not allowed when the object is closed.");
  const Group& group = groups_[g];
  sqlite3_stmt* s = groupRows_->stmt.get();
  // The rows of each of the group's sets come in date order; those of
  // several sets are merged into it.
  std::vector<std::pair<double, int64_t>> found;
  for (int64_t set : group.sets) {
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, set);
    sqlite3_bind_double(s, 2, param1_);
    sqlite3_bind_double(s, 3, param2_);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) found.emplace_back(sqlite3_column_double(s, 1), sqlite3_column_int64(s, 0));
    if (rc != SQLITE_DONE) FailSql(groupRows_->db);
  }
  // Pairs sort by date and then by id, the same order the statement gives for a single set, which
  // therefore needs no sorting.
  if (group.sets.size() > 1) std::sort(found.begin(), found.end());
  std::vector<size_t> rows;
  rows.reserve(found.size());
  for (const auto& f : found) {
    rows.push_back(ids_.size());
    ids_.push_back(f.second);
  }
  return rows;
}

int ReportRecordset::ColumnIndex(std::string_view name) const { return FindColumn(columns_, name); }

// Fetches one row from the database on each call. A row number out of range raises 3021, and a
// connection closed or reopened since the run raises 3704.
std::vector<std::string> ReportRecordset::Row(size_t i) const {
  if (!open_ || i >= ids_.size() || !fetch_) FailQuery(3021, "Either BOF or EOF is True, or the current record has been deleted.");
  if (!connection_ || connection_->db() != fetch_->db) FailQuery(3704, "Operation is not allowed when the object is closed.");
  sqlite3_stmt* s = fetch_->stmt.get();
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, ids_[i]);
  std::vector<std::string> row;
  if (sqlite3_step(s) != SQLITE_ROW) FailSql(fetch_->db);
  for (size_t c = 0; c < columns_.size(); ++c) {
    const unsigned char* t = sqlite3_column_text(s, static_cast<int>(c));
    // SQLite's text pointer lasts only until the statement is stepped, reset or finalised, so the
    // text is copied at once.
    row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  return row;
}

const char* ReportCommandName(ReportCommand c) {
  static const char* const names[] = {"REP_GEN_Activity",   "REP_GEN_Statistics_Group", "REP_GEN_FailedMessages",
                                      "REP_GEN_Supervision", "REP_GEN_PagerDB",          "REP_GEN_AlarmDB",
                                      "REP_GEN_WirelessDB",  "REP_GEN_Monitor"};
  // The enum value is the index, so the names must stand in the order of ReportCommand; the same
  // holds for the tables below.
  return names[static_cast<int>(c)];
}

const char* ReportCommandTable(ReportCommand c) {
  static const char* const tables[] = {"Message.txt", "Message.txt", "Failed.txt",   "Supervision.txt",
                                       "Pager.txt",   "Alarm.txt",   "Wireless.txt", "Monitor.txt"};
  return tables[static_cast<int>(c)];
}

// The type decides whether a loaded column gets values in its n column and how filters and sorts
// compare it. Names not listed here are text.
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

// Creates the recordset on first use, so a caller can set Filter and Sort before the command runs.
ReportRecordset& ReportRecordsetOf(ReportCommand c) {
  auto& slot = Recordsets()[static_cast<size_t>(c)];
  if (!slot) slot = std::make_unique<ReportRecordset>();
  return *slot;
}

// Runs a command on the shared connection with its table from the program folder. The two
// parameters bound the period of the grouped command; the other commands do not filter by them.
void RunReportCommand(ReportCommand c, double param1, double param2) {
  ReportRecordset& rs = ReportRecordsetOf(c);
  rs.Close();
  gTimes = {};
  RunReportCommandOn(cnReports(), rs, c, files::ResolveNoCase(gProgramFolder, ReportCommandTable(c)), param1, param2);
  gTimes = rs.RunTimes();
}

void RunReportCommandOn(ReportConnection& connection, ReportRecordset& rs, ReportCommand c,
                        const std::string& tablePath, double param1, double param2, const ReportStep& step) {
  // Closing also finalises the old statements. Row leaves its statement standing on a row, and
  // SQLite refuses to drop a table that a statement is still reading.
  rs.Close();
  // The texts are checked before anything is loaded.
  const FilterNode filter = [&] {
    try {
      return ParseFilter(rs.Filter);
    } catch (const ReportSyntaxError& e) {
      FailQuery(3001, e.what());
    }
  }();
  std::vector<SortKey> sort;
  try {
    sort = ParseSort(rs.Sort);
  } catch (const ReportSyntaxError& e) {
    FailQuery(3001, e.what());
  }
  sqlite3* db = Db(connection);
  std::vector<ColumnType> types;
  ReportRunTimes times;
  auto started = std::chrono::steady_clock::now();
  std::vector<RowSet> rowSets;
  std::vector<std::string> columns =
      LoadTable(db, tablePath, c, types, c == ReportCommand::StatisticsGroup ? &rowSets : nullptr, step);
  times.loadMs = MsSince(started);
  started = std::chrono::steady_clock::now();
  const int dateCol = FindColumn(columns, "DateTime"), devCol = FindColumn(columns, "DeviceNo"),
            typeCol = FindColumn(columns, "DeviceType"), srcCol = FindColumn(columns, "Source");
  if (c == ReportCommand::StatisticsGroup) {
    // Must come before the casts below, which would turn a -1 into a huge index.
    if (dateCol < 0 || devCol < 0 || typeCol < 0 || srcCol < 0)
      FailQuery(3001, "The table Message.txt lacks a grouped column");
    // The row sets in a table of their own (their columns named as in the
    // table, so that the filter's SQL applies to them as it stands), and an
    // index of the rows by set and date: each set's count in the period is
    // then a range of that index, and no row's texts are compared.
    const size_t dv = static_cast<size_t>(devCol), ty = static_cast<size_t>(typeCol), sr = static_cast<size_t>(srcCol),
                 dt = static_cast<size_t>(dateCol);
    const std::string sets = SqlTable(c) + "_sets";
    Exec(db, "DROP TABLE IF EXISTS " + sets);
    Exec(db, "CREATE TABLE " + sets + " (g INTEGER PRIMARY KEY, " + T(dv) + " TEXT, " + N(dv) + " REAL, " + T(ty) +
                 " TEXT, " + T(sr) + " TEXT)");
    Exec(db, "BEGIN");
    try {
      StatementPtr ins = Prepare(db, "INSERT INTO " + sets + " VALUES (?, ?, ?, ?, ?)");
      for (size_t g = 0; g < rowSets.size(); ++g) {
        const RowSet& set = rowSets[g];
        sqlite3_reset(ins.get());
        sqlite3_clear_bindings(ins.get());
        // The key is the position in rowSets, the same number the rows carry as g, so a result row
        // leads straight back to its texts.
        sqlite3_bind_int64(ins.get(), 1, static_cast<int64_t>(g));
        sqlite3_bind_text(ins.get(), 2, set.deviceNo.data(), static_cast<int>(set.deviceNo.size()), SQLITE_TRANSIENT);
        double d;
        // Only the device number needs a value column: the device type and the source are text
        // columns, whose conditions use the t columns alone.
        if (ParseNumber(set.deviceNo, d)) sqlite3_bind_double(ins.get(), 3, d);
        sqlite3_bind_text(ins.get(), 4, set.deviceType.data(), static_cast<int>(set.deviceType.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(ins.get(), 5, set.source.data(), static_cast<int>(set.source.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(ins.get()) != SQLITE_DONE) FailSql(db);
      }
      Exec(db, "COMMIT");
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    Exec(db, "CREATE INDEX " + SqlTable(c) + "_groups ON " + SqlTable(c) + " (g, " + N(dt) + ")");
  }
  times.indexMs = MsSince(started);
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
    // The names keep their positions, so the t and n numbers in the filter's SQL still fit, while
    // the other names are blank. A filter that names another column of the file is thus refused as
    // an unknown column.
    std::vector<std::string> mapped(columns.size());
    mapped[dv] = columns[dv];
    mapped[ty] = columns[ty];
    mapped[sr] = columns[sr];
    std::vector<Binding> fb;
    const std::string where = FilterSql(filter, mapped, types, fb);
    // Checked here because the comparison function below uses the position without a test.
    for (const SortKey& k : sort)
      if (FindColumn(groupColumns, k.column) < 0) FailQuery(3001, "Invalid sort: the group rows have no column " + k.column);
    // Each set that the filter lets through, with its rows in the period.
    StatementPtr s = Prepare(db, "SELECT s.g, (SELECT COUNT(*) FROM " + table + " AS r WHERE r.g = s.g AND r." + N(dt) +
                                     " >= ? AND r." + N(dt) + " < ?) FROM " + table + "_sets AS s WHERE " + where);
    sqlite3_bind_double(s.get(), 1, param1);
    sqlite3_bind_double(s.get(), 2, param2);
    Bind(s.get(), fb, 3);
    // A group: the sets of one device number (by value; a text that is not
    // one as it stands), device type and source (those two without regard to
    // case, as SQLite's NOCASE folds them). Its texts are the least of its
    // sets', so that the same rows give the same report.
    auto fold = [](std::string t) {
      for (char& ch : t)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      return t;
    };
    // Sets "007" with 3 rows and "7" with 2, of the same type and source, share the value 7 and
    // become one group of 5 rows shown as "007". Texts that are not numbers are compared exactly,
    // so "A1" and "a1" stay apart, and the leading flag keeps them away from the number 0.
    std::map<std::tuple<bool, double, std::string, std::string, std::string>, ReportRecordset::Group> merged;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      const int64_t count = sqlite3_column_int64(s.get(), 1);
      if (count <= 0) continue;
      const RowSet& set = rowSets[static_cast<size_t>(sqlite3_column_int64(s.get(), 0))];
      double value = 0;
      const bool isNumber = ParseNumber(set.deviceNo, value);
      ReportRecordset::Group& g =
          merged[std::make_tuple(isNumber, isNumber ? value : 0.0, isNumber ? std::string() : set.deviceNo,
                                 fold(set.deviceType), fold(set.source))];
      // An empty list of sets marks a group just created, whose texts are still blank and would
      // win each comparison. The set must therefore be added last.
      if (g.sets.empty() || set.deviceNo < g.deviceNo) g.deviceNo = set.deviceNo;
      if (g.sets.empty() || set.deviceType < g.deviceType) g.deviceType = set.deviceType;
      if (g.sets.empty() || set.source < g.source) g.source = set.source;
      g.deviceIsNumber = isNumber;
      g.deviceValue = value;
      g.count += static_cast<size_t>(count);
      g.sets.push_back(sqlite3_column_int64(s.get(), 0));
    }
    if (rc != SQLITE_DONE) FailSql(db);
    for (auto& [key, g] : merged) groups.push_back(std::move(g));
    const std::vector<ColumnType> groupTypes = {ColumnType::Number, ColumnType::Text, ColumnType::Text};
    // The groups arrive in key order: device texts that are not numbers first, then by value, type
    // and source. The stable sort keeps that order for groups equal in all sort keys, or when no
    // sort is given.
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
    // Prepared once here and run by GroupRows for each set of a group, with the same period as the
    // count, so both see the same rows.
    groupRows = std::make_unique<ReportRecordset::Statement>();
    groupRows->db = db;
    groupRows->stmt = Prepare(db, "SELECT id, " + N(dt) + " FROM " + table + " WHERE g = ? AND " + N(dt) + " >= ? AND " +
                                      N(dt) + " < ? ORDER BY " + N(dt) + ", id");
  } else {
    const std::string where = FilterSql(filter, columns, types, binds);
    std::string order = OrderSql(sort, columns, types);
    // Rows the chosen sort leaves equal (one device's, one source's) come in
    // time order: the archives hold them in the order their outputs finished,
    // not in the order of their times.
    const auto time = std::find(types.begin(), types.end(), ColumnType::Date);
    if (!order.empty() && time != types.end()) order += ", " + N(static_cast<size_t>(time - types.begin())) + " ASC";
    // The id comes last, so rows equal in all other keys keep the order of the file. With no sort
    // given, that order alone applies.
    StatementPtr s = Prepare(db, "SELECT id FROM " + table + " WHERE " + where + " ORDER BY " +
                                     (order.empty() ? std::string("id") : order + ", id"));
    Bind(s.get(), binds, 1);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(s.get(), 0));
    if (rc != SQLITE_DONE) FailSql(db);
  }

  // The texts are selected in header order, so Row can read them by column position.
  std::string select = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) select += (i ? ", " : "") + T(i);
  auto fetch = std::make_unique<ReportRecordset::Statement>();
  fetch->stmt = Prepare(db, select + " FROM " + table + " WHERE id = ?");
  fetch->db = db;
  // The recordset is filled only after every query has succeeded, so an exception anywhere above
  // leaves it closed and not half filled.
  rs.columns_ = std::move(columns);
  rs.ids_ = std::move(ids);
  rs.groups_ = std::move(groups);
  rs.tableName_ = table;
  rs.fetch_ = std::move(fetch);
  rs.groupRows_ = std::move(groupRows);
  rs.param1_ = param1;
  rs.param2_ = param2;
  rs.connection_ = &connection;
  rs.open_ = true;
  times.queryMs = MsSince(started);
  rs.times_ = times;
}

const ReportRunTimes& LastReportRunTimes() { return gTimes; }

// Text that is already UTF-8 passes unchanged, and anything else is taken as Windows-1252.
// LoadTable calls this line by line, so one file may hold both encodings.
std::string TableTextToUtf8(std::string_view text) {
  return IsUtf8(text) ? std::string(text) : Windows1252ToUtf8(text);
}

}  // namespace orv

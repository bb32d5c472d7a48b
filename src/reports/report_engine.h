// The report commands: each loads its table from the program folder into
// the report connection when it runs, and delivers the rows that its
// recordset's filter lets through, in the order of its sort. Values are
// typed by column: numbers (DeviceNo, PagerNo, AlarmNo, DeviceCode, Capcode,
// counts and flags) and dates (DateTime, RequestDateTime, ResponseDateTime)
// compare by value; a value not of its column's type meets no numeric or date
// condition. Every value reaches SQLite as a bound parameter; column names
// only choose among the table's own columns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum class ReportCommand {
  Activity,         // REP_GEN_Activity, Message.txt
  StatisticsGroup,  // REP_GEN_Statistics_Group, Message.txt grouped
  FailedMessages,   // REP_GEN_FailedMessages, Failed.txt
  Supervision,      // REP_GEN_Supervision, Supervision.txt
  PagerDB,          // REP_GEN_PagerDB, Pager.txt
  AlarmDB,          // REP_GEN_AlarmDB, Alarm.txt
  WirelessDB,       // REP_GEN_WirelessDB, Wireless.txt
  Monitor,          // REP_GEN_Monitor, Monitor.txt
};
constexpr int kReportCommandCount = 8;

const char* ReportCommandName(ReportCommand c);
const char* ReportCommandTable(ReportCommand c);

enum class ColumnType { Number, Date, Text };
ColumnType ReportColumnType(std::string_view column);

class ReportConnection;

// How long a run of a command took in its parts (milliseconds).
struct ReportRunTimes {
  double loadMs = 0;   // reading the table and inserting its rows
  double indexMs = 0;  // the grouped command: its row sets and their (set, date) index
  double queryMs = 0;  // filter, sort and grouping
};

// Told how far a run is (done of total; total 0 when not known). It may throw
// to end the run (a Cancel): the run leaves nothing behind.
using ReportStep = std::function<void(long long done, long long total)>;

// The rows a command delivered. Row values are the table's values trimmed,
// as UTF-8 (a table in a single-byte code page is read as Windows-1252).
class ReportRecordset {
 public:
  ReportRecordset();
  ~ReportRecordset();
  ReportRecordset(const ReportRecordset&) = delete;
  ReportRecordset& operator=(const ReportRecordset&) = delete;

  // Set before the command runs; applied by its next run.
  std::string Filter;
  std::string Sort;

  bool IsOpen() const { return open_; }
  void Close();

  const std::vector<std::string>& Columns() const { return columns_; }
  // Index of a column without regard to case; -1 when the table has none.
  int ColumnIndex(std::string_view name) const;
  size_t RowCount() const { return ids_.size(); }
  // How long the run that opened it took in its parts.
  const ReportRunTimes& RunTimes() const { return times_; }
  // The values of row i (0-based, in the delivered order).
  std::vector<std::string> Row(size_t i) const;

  // The grouped command: one group per distinct DeviceNo (by value),
  // DeviceType and Source (without regard to case), in the order of the
  // sort, with the number of its rows.
  struct Group {
    std::string deviceNo, deviceType, source;
    size_t count = 0;
    bool deviceIsNumber = false;
    double deviceValue = 0;
    std::vector<int64_t> sets;  // the engine's row sets that make up the group
  };
  const std::vector<Group>& Groups() const { return groups_; }
  // The rows of group g in date order, as indexes for Row(); read when asked.
  std::vector<size_t> GroupRows(size_t g);

 private:
  friend void RunReportCommandOn(ReportConnection&, ReportRecordset&, ReportCommand, const std::string&, double,
                                 double, const ReportStep&);
  bool open_ = false;
  const ReportConnection* connection_ = nullptr;
  ReportRunTimes times_;
  std::vector<std::string> columns_;
  std::vector<int64_t> ids_;
  std::vector<Group> groups_;
  std::string tableName_;
  struct Statement;
  std::unique_ptr<Statement> fetch_;
  std::unique_ptr<Statement> groupRows_;
  double param1_ = 0, param2_ = 0;
};

ReportRecordset& ReportRecordsetOf(ReportCommand c);

// Runs the command (closing its recordset first): loads the table, applies
// the recordset's Filter and Sort. The grouped command takes the period
// [param1, param2) as OLE dates. Throws vb::VbException: a missing table
// (53), a malformed filter or sort or an unknown column (3001), an engine
// failure (3704 when the connection is closed, else 3146).
void RunReportCommand(ReportCommand c, double param1 = 0, double param2 = 0);
// The same run on a connection and a recordset of the caller's, of the table
// file at tablePath: it reads no global, so it runs on any thread that owns
// the three (a report built beside its window). step, when given, is told
// how far the table's lines are loaded, and may throw to end the run.
void RunReportCommandOn(ReportConnection& connection, ReportRecordset& rs, ReportCommand c,
                        const std::string& tablePath, double param1 = 0, double param2 = 0,
                        const ReportStep& step = {});

// How long the last run of RunReportCommand took in its parts.
const ReportRunTimes& LastReportRunTimes();

// A text of the table read as UTF-8: valid UTF-8 stays, anything else is
// taken as Windows-1252.
std::string TableTextToUtf8(std::string_view text);

}  // namespace orv

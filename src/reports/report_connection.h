// The report connection: an SQLite database in memory into which the report
// commands load the comma-separated tables of the program folder when they
// run. The table builders close it and open it again before they write, so
// that no command reads a table that is being replaced.
#pragma once

#include <string>

struct sqlite3;

namespace orv {

class ReportConnection {
 public:
  ReportConnection() = default;
  ~ReportConnection();
  ReportConnection(const ReportConnection&) = delete;
  ReportConnection& operator=(const ReportConnection&) = delete;

  // True when open (also when it was open already); false with lastError().
  bool Open();
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  sqlite3* db() const { return db_; }
  const std::string& lastError() const { return lastError_; }

 private:
  sqlite3* db_ = nullptr;
  std::string lastError_;
};

// The program's one report connection.
ReportConnection& cnReports();

}  // namespace orv

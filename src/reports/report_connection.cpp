/*
 * Keeps one in-memory SQLite database behind a process-wide accessor, closes it on a state reset
 * and opens it through a start-up hook. Its tables go when it closes.
 */
#include "reports/report_connection.h"

#include <sqlite3.h>

#include "core/server_state.h"
#include "core/startup.h"

namespace orv {

ReportConnection::~ReportConnection() { Close(); }

bool ReportConnection::Open() {
  if (db_) return true;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    lastError_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return false;
  }
  lastError_.clear();
  db_ = db;
  return true;
}

void ReportConnection::Close() {
  if (!db_) return;
  // sqlite3_close_v2 accepts a handle whose prepared statements still exist; SQLite frees it once
  // the last of them is finalised.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

ReportConnection& cnReports() {
  static ReportConnection connection;
  return connection;
}

namespace {
const StateReset kReportConnectionReset([] { cnReports().Close(); });
const StateWiring kOpenAtStart([] { startupHooks().openReportConnection = [] { cnReports().Open(); }; });
}  // namespace

}  // namespace orv

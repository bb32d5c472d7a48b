// The report tables built as a report window's work builds them, in the
// tables' turn, for the tests that read what a build writes. An archive
// table's error is logged under the table's tag and answered false, as the
// window logs it; a database table's error reaches the caller.
#pragma once

#include "core/log.h"
#include "core/vb.h"
#include "core/work_runner.h"
#include "reports/report_tables.h"

namespace orv::test {

inline bool BuildArchiveTable(ArchiveTable table, const vb::DateParts& from, const vb::DateParts& to) {
  WorkProgress progress;
  const ReportTableTurn turn = TakeReportTableTurn(progress);
  try {
    WriteArchiveTable(ArchiveTableBuildNow(table, from, to));
    return true;
  } catch (const vb::VbException& e) {
    LogError(e.error, ArchiveTableTag(table));
    return false;
  }
}

inline void BuildDatabaseTable(const TableLines& table) {
  WorkProgress progress;
  const ReportTableTurn turn = TakeReportTableTurn(progress);
  WriteTableLines(ReportTablePath(table.name), table);
}

}  // namespace orv::test

// The report tables: comma-separated files in the program folder, each
// rewritten whole by its builder just before its report runs. Archive tables
// come from the monthly archives of the months a date range touches; the
// database tables from the record files; the monitor table from the lines of
// the System Monitor's list.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/vb.h"
#include "core/work_runner.h"
#include "monitor/archive.h"

namespace orv {

inline const char* const kActivityTableName = "Message.txt";
inline const char* const kFailedTableName = "Failed.txt";
inline const char* const kSupervisionTableName = "Supervision.txt";
inline const char* const kPagerTableName = "Pager.txt";
inline const char* const kAlarmTableName = "Alarm.txt";
inline const char* const kWirelessTableName = "Wireless.txt";
inline const char* const kMonitorTableName = "Monitor.txt";

inline const char* const kFailedTableHeader = "DateTime,Source,Reason,DeviceType,DeviceNo,Message";
inline const char* const kPagerTableHeader =
    "PagerNo, DeviceType, Service, Capcode, Baud, Mode, Format, DivertTo, ExtPhone, ExtCapcode, ExtPassword, "
    "TimeStamp, Active, IsGroup, GroupNo, "
    "Group1, Group2, Group3, Group4, Group5, Group6, Group7, Group8, Group9, Group10, UserName, UserDep, Supervised, SN";
inline const char* const kAlarmTableHeader = "AlarmNo, PagerNo, RepeatTime, Message";
inline const char* const kWirelessTableHeader = "DeviceNo, DeviceCode, Supervised, PagerNo, RepeatTime, Message";
inline const char* const kMonitorTableHeader = "DateTime,Source,DeviceType,DeviceNo,Message";
// The header of supervision archives written before the last three columns.
inline const char* const kOldSupervisionHeader =
    "DeviceNo,RequestDateTime,RequestCount,ResponseReceived,ResponseDateTime,ResponseSource";

// One line of the System Monitor's list as its Print hands it over.
struct MonitorPrintRow {
  double DateTime = 0;     // OLE date
  std::string Source;
  std::string SourceText;  // not written
  uint8_t DeviceType = 0;  // EventSourceType
  std::string DeviceNo;
  int32_t Number = 0;      // not written
  std::string Message;
};

// The path of a table in the program folder.
std::string ReportTablePath(std::string_view name);

// The tables' turn: every touch of a table file (its build, its reading by
// the report's command, its deletion) is made while it is held, on a work's
// thread of the program's runner, never on the window's thread, so that two
// windows over one table (the Activity and Statistics reports share
// Message.txt) take turns and the window's thread never waits for one.
// Taken on a work's thread; Cancel is heeded while it waits (WorkCancelled).
using ReportTableTurn = std::unique_lock<std::timed_mutex>;
ReportTableTurn TakeReportTableTurn(WorkProgress& progress);
// Deletes a table in the turn, as a work of the program's runner (a missing
// one is no error); on the window's thread, and returns at once.
void DeleteReportTable(std::string_view name);

// The three archive tables and what each is built from: the monthly files of
// one kind over the whole months from from's month to to's month.
enum class ArchiveTable { Activity, Failed, Supervision };
struct ArchiveTableBuild {
  ArchiveTable table = ArchiveTable::Activity;
  std::string dataFolder;    // the data folder (its MsgArchive holds the monthly files)
  std::string programFolder; // where the table is written
  vb::DateParts from, to;
  ArchiveSourceNames sourceNames;  // the names the table's lines are given
  // Lines of the months that wait in day files, read where they are (after
  // a consolidation that stopped): the table holds them beside those of the
  // monthly files.
  std::vector<std::string> waiting;
};
// The build of a table as the program stands now (its folders), taken on the
// window's thread.
ArchiveTableBuild ArchiveTableBuildNow(ArchiveTable table, const vb::DateParts& from, const vb::DateParts& to);
// The table's file name and the tag its errors are logged under.
const char* ArchiveTableName(ArchiveTable table);
// The suffix of the monthly files the table is built from ("_DAY", "_ERR",
// "_DSV").
const char* ArchiveTableSuffix(ArchiveTable table);
// The months a build covers, as year * 100 + month.
long ArchiveTableFirstMonth(const ArchiveTableBuild& build);
long ArchiveTableLastMonth(const ArchiveTableBuild& build);
const char* ArchiveTableTag(ArchiveTable table);
// Writes the table; reads no global, so it runs on any thread (a report
// built beside its window). step, when given, is told how far the monthly
// files are read (bytes) and may throw to end the build. An error throws
// vb::VbException, its text naming the monthly file it met it in; on the
// window's thread a data folder that does not answer throws as the gate
// says (FolderNotAnswering).
void WriteArchiveTable(const ArchiveTableBuild& build, const std::function<void(long long, long long)>& step = {});

// A database table's lines as the record files stand, read on the window's
// thread (through the folder gate); vb::VbException for the caller's
// handler. Written whole by WriteTableLines in the turn.
struct TableLines {
  std::string name;    // in the program folder
  std::string header;
  unsigned mode = 0644;
  std::vector<std::string> lines;
};
// Pager.txt is private to its owner (it may hold the dial-out passwords,
// which only an administrator's table shows; otherwise they read "****").
TableLines PagerTableLines();
TableLines AlarmTableLines();
TableLines WirelessTableLines();
// Writes the table whole at path, over any old one; reads no global.
void WriteTableLines(const std::string& path, const TableLines& table);
// The System Monitor's print table at path (Monitor.txt in the program
// folder), written whole over any old one; reads no global, so a print's
// work writes it beside the window.
void WriteMonitorTable(const std::string& path, const std::vector<MonitorPrintRow>& rows);

}  // namespace orv

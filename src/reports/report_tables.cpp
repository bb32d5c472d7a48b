/*
 * Writes the text tables that the report commands load. The device, alarm and wireless tables are
 * built in memory from record files as TableLines and written later by WriteTableLines, while the
 * archive tables are streamed from the monthly files straight into the table. ArchiveTableBuildNow
 * copies the globals an archive run needs, so WriteArchiveTable works from that copy.
 * TakeReportTableTurn serialises work on the tables through one lock; the write functions do not
 * take it themselves, so the turn is held by whoever calls them. Output goes through TableWriter,
 * whose Close must be reached for a late write error to be noticed.
 */
#include "reports/report_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <utility>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/record_io.h"
#include "core/table_values.h"
#include "monitor/archive.h"
#include "records/code_tables.h"
#include "records/device.h"
#include "records/trigger_records.h"

namespace orv {

namespace {

// A table being written: buffered, whole lines with CR LF; any failure
// throws a run-time error.
class TableWriter {
 public:
  TableWriter(const std::string& path, unsigned mode) : path_(path) {
    // The mode applies only when the file is created, and the process's umask can narrow it; an
    // existing file keeps its rights and is emptied.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
    // A file that existed with wider rights is narrowed too.
    if (mode == 0600) (void)!::fchmod(fd, 0600);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      // Until fdopen succeeds the descriptor belongs to this code and must be closed here. errno
      // is saved first because close may overwrite it.
      const int err = errno;
      ::close(fd);
      throw vb::VbException(vb::ErrorFromErrno(err, path));
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  // Covers the paths that leave by an exception; a failure of fclose is lost here, which is why
  // the normal path ends with Close.
  ~TableWriter() {
    if (file_) std::fclose(file_);
  }
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  void Line(std::string_view text) {
    // With a 64 KB buffer a full disk may show up many lines late, or only in Close. If the
    // library set no errno, the error is given as a full disk.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fputs("\r\n", file_) == EOF)
      throw vb::VbException(vb::ErrorFromErrno(errno ? errno : ENOSPC, path_));
  }
  void Close() {
    FILE* f = file_;
    // Cleared before fclose, since the stream is gone even when fclose fails; otherwise the
    // destructor would close it a second time after the throw. No Line may follow.
    file_ = nullptr;
    if (std::fclose(f) != 0) throw vb::VbException(vb::ErrorFromErrno(errno ? errno : ENOSPC, path_));
  }

 private:
  std::string path_;
  FILE* file_ = nullptr;
};

// A record's text field up to its first zero byte.
std::string Stored(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }
std::string NoBlanks(std::string_view s) { return RemoveChar(Stored(s), " "); }
// A text value of a row: on one line (its line breaks turned into blanks),
// trimmed; its commas stay (Join quotes it).
std::string Cell(std::string_view s) { return vb::Trim(ReplaceLineBreaks(Stored(s), " ")); }
std::string YesNo(bool b) { return b ? "Yes" : "No"; }
// A number in a format of leading zeros; a text that is not a number stays.
std::string Zeros(std::string_view s, int width) {
  const std::string t = vb::Trim(Stored(s));
  if (!vb::IsNumeric(t)) return t;
  const double v = vb::Val(t);
  // Keeps llround within its range; an infinite or huge value stays as text. Example: "7" at width
  // 3 gives "007".
  if (!std::isfinite(v) || std::fabs(v) > 1e15) return t;
  return vb::ZeroPad(static_cast<long long>(std::llround(v)), width);
}

// A row's line: every value in the one form the report engine reads back
// (TableValue), joined by ", ".
std::string Join(const std::vector<std::string>& values) {
  // Values are matched to columns by position alone, so each caller must list them in the order of
  // its table's header.
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += TableValue(values[i]);
  }
  return out;
}

// Reads every whole record of a record file; false when the file is missing.
// Read through the file layer, so through the folder gate: a data folder
// that does not answer (a standby's, on the master's share) raises the
// error that names it.
template <typename Record>
bool ReadRecords(const std::string& path, std::vector<Record>& out) {
  // Cleared first, so a missing file leaves no records. The table functions ignore the result and
  // then give a table with a header and no rows.
  out.clear();
  std::vector<uint8_t> bytes;
  try {
    bytes = recfile::ReadAll(path, false);
  } catch (const vb::VbException& e) {
    // 53 is "File not found" and 76 "Path not found"; other errors go on to the caller.
    if (e.error.number == 53 || e.error.number == 76) return false;
    throw;
  }
  // A partial record at the end is left out: the loop stops as soon as fewer than kSize bytes
  // remain.
  for (size_t at = 0; at + Record::kSize <= bytes.size(); at += Record::kSize)
    out.push_back(Record::FromBytes(bytes.data() + at, Record::kSize));
  return true;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  // The length is tested first because the subtraction would wrap for a name shorter than the
  // suffix.
  return s.size() >= suffix.size() && vb::EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Puts the year in front so that months compare as plain numbers: March 2024 is 202403, and
// December 2023, 202312, is below it.
long MonthNumber(const vb::DateParts& p) { return p.year * 100L + p.month; }

// The archive table of one kind over the months low..high; each further line
// of a taken monthly file goes through convert.
void WriteArchiveTableOf(const ArchiveTableBuild& build, std::string_view header, std::string_view suffix,
                         bool supervision, const std::function<std::string(const std::string&)>& convert,
                         const std::function<void(long long, long long)>& step) {
  // Path of the monthly file in work, which the handlers below add to the error text. It is empty
  // while the folder, the table or the waiting lines are handled, so their errors name no monthly
  // file.
  std::string current;
  try {
    const std::string archive = files::ResolvePathNoCase(build.dataFolder, "MsgArchive");
    // Asked through the folder gate, as the monthly files are read below.
    if (!FolderGatedRead(archive, [archive] {
          struct stat st;
          return ::stat(archive.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }))
      throw vb::VbException(vb::ErrorFromErrno(ENOENT, archive + "/"));
    const std::string path = files::Join(build.programFolder, ArchiveTableName(build.table));
    // Comes after the check of the archive folder, so a folder that is missing or does not answer
    // leaves the previous table in place.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw vb::VbException(vb::ErrorFromErrno(errno, path));
    TableWriter table(path, 0644);
    table.Line(header);
    const long low = MonthNumber(build.from), high = MonthNumber(build.to);
    std::vector<std::string> taken;
    for (const std::string& name : files::ListFiles(archive)) {
      const size_t dot = name.rfind('.');
      const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
      if (!EndsWithNoCase(stem, suffix)) continue;
      // Takes the month from characters 1 and 2 and the year from 4 to 7, whatever stands between
      // them: "03-2024_DAY.TXT" gives 202403. The suffix is tested on the name without its
      // extension.
      const double month = vb::Val(vb::Mid(name, 4, 4) + vb::Left(name, 2));
      if (month < low || month > high) continue;
      taken.push_back(name);
    }
    long long done = 0, total = 0;
    // Sizes are added up only when someone listens. A file whose size cannot be read adds nothing,
    // so the total is an estimate for progress and not a limit.
    if (step)
      for (const std::string& name : taken) {
        struct stat st{};
        if (::stat(files::Join(archive, name).c_str(), &st) == 0) total += st.st_size;
      }
    for (const std::string& name : taken) {
      current = files::Join(archive, name);
      const std::vector<uint8_t> bytes = recfile::ReadAll(current, false);
      std::istringstream in(std::string(bytes.begin(), bytes.end()));
      std::string line;
      bool first = true, oldHeader = false;
      size_t lines = 0;
      while (std::getline(in, line)) {
        // Counted before the CR is removed, with 1 for the line feed that getline drops, so done
        // keeps pace with the file sizes in total.
        done += static_cast<long long>(line.size()) + 1;
        // The line count starts anew for each file, so a file of fewer than 4096 lines makes no
        // call of its own, though its bytes are in the next one.
        if (step && ++lines % 4096 == 0) step(done, total);
        // Line adds its own CR LF, so a CR kept here would be doubled; it is also removed before
        // the header is compared.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
          first = false;
          // Decided for each file by its first line, so months with the old and the current header
          // can go into one table. Lines under the old header get three more values at their end.
          oldHeader = supervision && vb::Trim(line) == kOldSupervisionHeader;
          continue;
        }
        if (vb::Trim(line).empty()) continue;
        table.Line(convert(oldHeader ? line + ",N/A ,N/A , 0" : line));
      }
      if (in.bad()) throw vb::VbException(vb::ErrorFromErrno(EIO, current));
    }
    // From here on an error no longer concerns a monthly file.
    current.clear();
    // Waiting lines go through the same conversion but are not tested against the months.
    for (const std::string& line : build.waiting) table.Line(convert(line));
    table.Close();
  } catch (const vb::VbException& e) {
    // A data folder that does not answer is told by the window as it stands.
    if (FolderNotAnswering(e.error) || current.empty()) throw;
    // Keeps the error number, so callers that act on it still can, and only lengthens the
    // description.
    throw vb::VbException(vb::VbError{e.error.number, e.error.description + " (" + current + ")"});
  } catch (const std::exception& e) {
    // Other standard exceptions become run-time error 5. One that is not a std::exception passes
    // through unchanged, whether step or convert threw it.
    throw vb::VbException(vb::VbError{5, std::string(e.what()) + (current.empty() ? "" : " (" + current + ")")});
  }
}

}  // namespace

std::string ReportTablePath(std::string_view name) { return files::Join(gProgramFolder, name); }

// One lock for the whole process. It is tried in slices of 50 ms so that progress.Check() runs
// between attempts; a plain lock would wait without ever calling it. The returned object carries
// the turn, which ends when it is destroyed.
ReportTableTurn TakeReportTableTurn(WorkProgress& progress) {
  static std::timed_mutex turn;
  ReportTableTurn held(turn, std::defer_lock);
  while (!held.try_lock_for(std::chrono::milliseconds(50))) progress.Check();
  return held;
}

void DeleteReportTable(std::string_view name) {
  OwnedWork work;
  // Resolved now and copied into the work, so the deletion depends neither on the caller's name
  // text nor on a later change of gProgramFolder.
  const std::string path = ReportTablePath(name);
  work.what = "The deletion of the report table " + path;
  work.run = [path](WorkProgress& progress) {
    const ReportTableTurn turn = TakeReportTableTurn(progress);
    ::unlink(path.c_str());
  };
  StartOwnedWork(std::move(work));
}

void WriteTableLines(const std::string& path, const TableLines& table) {
  // Removing the old file first means the new one is created with the table's own mode, and a
  // reader that still has the old one open keeps its rows. No old file is not an error.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw vb::VbException(vb::ErrorFromErrno(errno, path));
  TableWriter writer(path, table.mode);
  writer.Line(table.header);
  for (const std::string& line : table.lines) writer.Line(line);
  writer.Close();
}

// Reads the globals at the moment of the call; later changes to them do not reach the build. It
// does not fill the waiting lines.
ArchiveTableBuild ArchiveTableBuildNow(ArchiveTable table, const vb::DateParts& from, const vb::DateParts& to) {
  ArchiveTableBuild build;
  build.table = table;
  build.dataFolder = gDatabasePath;
  build.programFolder = gProgramFolder;
  build.from = from;
  build.to = to;
  build.sourceNames = ArchiveSourceNamesNow();
  return build;
}

const char* ArchiveTableName(ArchiveTable table) {
  switch (table) {
    case ArchiveTable::Activity: return kActivityTableName;
    case ArchiveTable::Failed: return kFailedTableName;
    case ArchiveTable::Supervision: return kSupervisionTableName;
  }
  return kActivityTableName;
}

const char* ArchiveTableTag(ArchiveTable table) {
  switch (table) {
    case ArchiveTable::Activity: return "ID10";
    case ArchiveTable::Failed: return "ID11";
    case ArchiveTable::Supervision: return "ID125";
  }
  return "ID10";
}

const char* ArchiveTableSuffix(ArchiveTable table) {
  switch (table) {
    case ArchiveTable::Activity: return "_DAY";
    case ArchiveTable::Failed: return "_ERR";
    case ArchiveTable::Supervision: return "_DSV";
  }
  return "_DAY";
}

// Only year and month count: a build from March 15 to April 2 covers the whole files of both
// months.
long ArchiveTableFirstMonth(const ArchiveTableBuild& build) { return MonthNumber(build.from); }
long ArchiveTableLastMonth(const ArchiveTableBuild& build) { return MonthNumber(build.to); }

void WriteArchiveTable(const ArchiveTableBuild& build, const std::function<void(long long, long long)>& step) {
  const char* suffix = ArchiveTableSuffix(build.table);
  switch (build.table) {
    case ArchiveTable::Activity:
      // The lambdas hold the build by reference, which is enough because they are used only before
      // this call returns.
      return WriteArchiveTableOf(build, "DateTime,Source,SourceID,DeviceType,DeviceNo,Message", suffix, false,
                                 [&build](const std::string& l) { return ConvertArchiveLine(l, build.sourceNames); }, step);
    case ArchiveTable::Failed:
      return WriteArchiveTableOf(build, kFailedTableHeader, suffix, false,
                                 [&build](const std::string& l) { return ConvertFailedLine(l, build.sourceNames); }, step);
    case ArchiveTable::Supervision:
      // Supervision lines are copied unconverted, and this is the only kind that looks for the old
      // header.
      return WriteArchiveTableOf(build,
                                 "DeviceNo,RequestDateTime,RequestCount,ResponseReceived,ResponseDateTime,"
                                 "ResponseSource,FailureDetected,FailureDesc,UnSolicited",
                                 suffix, true, [](const std::string& l) { return l; }, step);
  }
}

TableLines PagerTableLines() {
  std::vector<DeviceRecord> devices;
  ReadRecords(files::ResolvePathNoCase(gDatabasePath, "Devices.DBS"), devices);
  // Mode 0600 keeps the file to its owner, as its rows carry the ExtPassword column.
  TableLines table{kPagerTableName, kPagerTableHeader, 0600, {}};
  for (const DeviceRecord& d : devices) {
    // Anything other than "N" leaves the device out, a blank field included.
    if (d.Deleted != "N") continue;
    const std::string capcode = NoBlanks(d.Capcode);
    const std::string subscriber = NoBlanks(d.ExtCapcode);
    std::string password = Cell(d.ExtPassword);
    // The mask is applied while the rows are built, so it follows the login at this moment and not
    // at the time of writing. An empty password stays empty, and the stars do not show the length
    // of a real one.
    if (!gAdminLoggedIn && !password.empty()) password = "****";
    // The order follows kPagerTableHeader, with the ten groups and the closing fields added below.
    // A blank capcode is written as seven zeros, while a subscriber number that is zero, such as
    // "0000000000", is written as blank.
    std::vector<std::string> v = {
        NoBlanks(d.PagerNo),
        TranslateDeviceType(Stored(d.DeviceType), true),
        TranslateService(Stored(d.Service), true),
        capcode.empty() ? "0000000" : capcode,
        TranslateBaudRate(Stored(d.Baud), true),
        Stored(d.Mode),
        TranslatePagingFormat(Stored(d.Format), true),
        NoBlanks(d.DivertTo),
        Cell(d.ExtPhone),
        vb::Val(subscriber) != 0 ? subscriber : "",
        password,
        YesNo(d.TimeStamp == "Y"),
        YesNo(d.Active == "Y"),
        YesNo(d.IsGroup == "Y"),
        NoBlanks(d.GroupNo),
    };
    for (int g = 1; g <= 10; ++g) v.push_back(NoBlanks(d.GroupField(g)));
    v.push_back(Cell(d.UserName));
    v.push_back(Cell(d.UserDep));
    v.push_back(YesNo(d.Supervised));
    v.push_back(Cell(d.SN));
    table.lines.push_back(Join(v));
  }
  return table;
}

TableLines AlarmTableLines() {
  std::vector<AlarmPointRecord> alarms;
  ReadRecords(files::ResolvePathNoCase(gDatabasePath, "System/PPM_Alarm.DBS"), alarms);
  TableLines table{kAlarmTableName, kAlarmTableHeader, 0644, {}};
  for (const AlarmPointRecord& a : alarms) {
    // Blank and zero both come out as 0 and are written as "None"; "5" is written as "05".
    const double repeat = vb::Val(Stored(a.RepeatTime));
    table.lines.push_back(Join({Zeros(a.AlarmNo, 3), NoBlanks(a.PagerNo),
                                repeat == 0 ? "None" : Zeros(Stored(a.RepeatTime), 2), Cell(a.Message)}));
  }
  return table;
}

TableLines WirelessTableLines() {
  std::vector<WirelessTriggerRecord> triggers;
  ReadRecords(files::ResolvePathNoCase(gDatabasePath, "System/PPM_Wireless.DBS"), triggers);
  TableLines table{kWirelessTableName, kWirelessTableHeader, 0644, {}};
  for (const WirelessTriggerRecord& w : triggers) {
    const double code = vb::Val(Stored(w.DeviceCode)), device = vb::Val(Stored(w.PagerNo));
    // A code or device that is not finite is written as 0, since llround has no defined result for
    // it. A blank device becomes "000" here, whereas AlarmTableLines leaves it blank.
    table.lines.push_back(Join({Zeros(w.DeviceNo, 3), vb::ZeroPad(std::isfinite(code) ? std::llround(code) : 0, 7),
                                YesNo(w.Supervised), vb::ZeroPad(std::isfinite(device) ? std::llround(device) : 0, 3),
                                w.RepeatTime == 0 ? "None" : vb::ZeroPad(w.RepeatTime, 2), Cell(w.Message)}));
  }
  return table;
}

void WriteMonitorTable(const std::string& path, const std::vector<MonitorPrintRow>& rows) {
  // Empties an existing file in place instead of removing it first, unlike WriteTableLines.
  TableWriter table(path, 0644);
  table.Line(kMonitorTableHeader);
  // The time is written without AM/PM, so in 24 hours: the OLE date 45000.75 becomes "03/15/23
  // 18:00:00".
  for (const MonitorPrintRow& r : rows)
    table.Line(Join({vb::FormatDate(vb::FromOleDate(r.DateTime), "mm/dd/yy hh:nn:ss"), Cell(r.Source),
                     GetEventSourceTypeName(r.DeviceType), Cell(r.DeviceNo), Cell(r.Message)}));
  table.Close();
}

}  // namespace orv

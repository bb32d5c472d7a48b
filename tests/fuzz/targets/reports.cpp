// The report filter parser and the monthly-file reader: the first byte picks
// the path (odd: archive files, of supervision when its second bit is set,
// of events when not, or the consolidation's journal when the input begins
// as one does; even: a filter). Filters run against a small table and may
// only fail with a run-time error; archive files are consolidated, each
// either stored or set aside, and the table of their kind is built from what
// was stored; a journal is acted on only when it checks, and one that does
// not loses or doubles no line unsaid.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "fuzz_target.h"
#include "reports/monthly_archives.h"
#include "reports/report_connection.h"
#include "reports/report_dates.h"
#include "reports/report_engine.h"
#include "reports/report_filter.h"
#include "reports/report_tables.h"

using namespace orv;

namespace {

void RunFilter(const std::string& input) {
  // The table the filters run on, read but never written by them: put in
  // place once and kept (the archive inputs rebuild it and so remove it).
  static const std::string table =
      "DateTime,Source,SourceID,DeviceType,DeviceNo,Message\r\n"
      "03/01/24 00:00:00, Network, 000, Standard Device, 0005, first\r\n"
      "03/15/24 10:30:00, Alarm Point, 007, Alarm, N/A, it's\r\n";
  fuzz::PutFile(fuzz::ProgramFolder() + "/" + kActivityTableName, std::vector<uint8_t>(table.begin(), table.end()));
  const size_t bar = input.find('|');
  ReportRecordset& rs = ReportRecordsetOf(ReportCommand::Activity);
  rs.Filter = input.substr(0, bar);
  rs.Sort = bar == std::string::npos ? "" : input.substr(bar + 1);
  cnReports().Open();
  try {
    RunReportCommand(ReportCommand::Activity);
    if (rs.RowCount() > 2) fuzz::Finding("a filter delivered rows the table does not hold");
    for (size_t i = 0; i < rs.RowCount(); ++i) (void)rs.Row(i);
  } catch (const vb::VbException&) {
    if (rs.IsOpen()) fuzz::Finding("a failed command left its recordset open");
  }
  ReportRecordset& group = ReportRecordsetOf(ReportCommand::StatisticsGroup);
  group.Filter = rs.Filter;
  group.Sort = rs.Sort;
  try {
    RunReportCommand(ReportCommand::StatisticsGroup, 0, 1e6);
  } catch (const vb::VbException&) {
  }
}

// Empties the data folder for an archive input but for what every run
// makes the same whatever the input: the lock file, and the monthly files of
// the current month as each pass starts them (its header line alone), put
// back as such when the input before added to them.
void ClearArchive(const std::string& data) {
  const std::string archive = data + "/MsgArchive";
  const std::string month = MonthKey(vb::LocalParts(runtime().now()));
  struct Start {
    const char* suffix;
    const char* header;
  };
  const Start starts[] = {{"_DAY", kEventArchiveHeader}, {"_ERR", kEventArchiveHeader},
                          {"_DSV", kSupervisionArchiveHeader}};
  std::vector<std::string> keep = {kConsolidationLockName};
  for (const Start& s : starts) keep.push_back(month + s.suffix + ".TXT");
  fuzz::ClearFolder(data, {"MsgArchive"});
  fuzz::ClearFolder(archive, keep);
  for (const Start& s : starts) {
    const std::string text = std::string(s.header) + "\r\n";
    fuzz::PutFile(archive + "/" + month + s.suffix + ".TXT", std::vector<uint8_t>(text.begin(), text.end()));
  }
}

// An archive input is of one kind, events or supervision: its bytes become
// that kind's archive file and monthly file, the archives are consolidated,
// and that kind's table is built.
void RunArchive(const std::string& data, const std::string& input, bool supervision) {
  const std::string archive = data + "/MsgArchive";
  const std::string folder = supervision ? "Supervision" : "PageSent";
  fuzz::WriteFile(archive + "/" + folder + (supervision ? "/01012024_000000.ARC" : "/0001.ARC"), input);
  fuzz::WriteFile(archive + (supervision ? "/01_2024_DSV.TXT" : "/01_2024_DAY.TXT"), input);
  {
    // The run as a work's thread makes it, here.
    WorkProgress progress;
    const auto turn = TakeArchiveTurn(data, "the fuzz target", progress);
    ConsolidateMonthlyArchives(*turn, CurrentArchiveMonth(), progress);
  }
  for (const std::string& name : files::ListFiles(archive + "/" + folder))
    if (name.size() > 4 && vb::EqualsNoCase(name.substr(name.size() - 4), ".ARC"))
      fuzz::Finding("an archive file was neither stored nor set aside: " + name);
  vb::DateParts from, to;
  from.year = 2000, from.month = 1, from.day = 1;
  to.year = 2099, to.month = 12, to.day = 31;
  // A table that cannot be built is an error the report window tells; no
  // input may crash or hang the build.
  try {
    WriteArchiveTable(ArchiveTableBuildNow(supervision ? ArchiveTable::Supervision : ArchiveTable::Activity, from, to));
  } catch (const vb::VbException&) {
  }
}

// An archive input that begins as the consolidation's journal does (or as
// one of the former version did, with a day file's "F" line) is the journal
// a stop left beside one day file and its month's file, the day file's line
// already stored: a run over it either finishes the batch it notes or
// settles it from the files, or it says that the journal does not check and
// either names the archive file whose line then stands twice once the
// journal is removed, or leaves every file as it was. Its way followed, the
// line stands once, or twice where it said so; never lost.
constexpr std::string_view kJournalHeading = "Orvanta consolidation journal";
constexpr std::string_view kFormerJournalStart = "F\t";

void RunJournal(const std::string& data, const std::string& input) {
  const std::string archive = data + "/MsgArchive";
  const std::string line = "01/05/24 10:00:00, 52, 000, Standard Device, 0001, journal\r\n";
  const std::string monthly = archive + "/01_2024_DAY.TXT";
  fuzz::WriteFile(archive + "/PageSent/0001.ARC", line);
  fuzz::WriteFile(monthly, std::string(kEventArchiveHeader) + "\r\n" + line);
  fuzz::WriteFile(archive + "/" + kConsolidationJournalName, input);
  const auto files = [&archive] {
    std::vector<std::pair<std::string, std::string>> all;
    for (const char* name : {"PageSent/0001.ARC", "01_2024_DAY.TXT", kConsolidationJournalName}) {
      const std::string path = archive + "/" + name;
      const std::vector<uint8_t> bytes = files::Exists(path) ? fuzz::ReadFile(path) : std::vector<uint8_t>();
      all.emplace_back(name, std::string(bytes.begin(), bytes.end()));
    }
    return all;
  };
  const auto before = files();
  WorkProgress progress;
  const auto turn = TakeArchiveTurn(data, "the fuzz target", progress);
  ConsolidationResult result = ConsolidateMonthlyArchives(*turn, CurrentArchiveMonth(), progress);
  size_t told = 1;
  if (result.state == ConsolidationResult::State::kNotWhole) {
    if (result.why.find("does not check") == std::string::npos)
      fuzz::Finding("a journal was told as something else than not checking: " + result.why);
    if (result.why.find("The lines of the archive files PageSent/0001.ARC already stand") == std::string::npos) {
      if (files() != before) fuzz::Finding("a journal that does not check was acted on, and its message says not");
      return;
    }
    // The way the message gives: the journal removed, no archive file.
    told = 2;
    std::remove((archive + "/" + kConsolidationJournalName).c_str());
    result = ConsolidateMonthlyArchives(*turn, CurrentArchiveMonth(), progress);
  }
  if (!result.done()) return;
  const std::vector<uint8_t> bytes = fuzz::ReadFile(monthly);
  const std::string text(bytes.begin(), bytes.end());
  size_t stands = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++stands;
  if (stands != told)
    fuzz::Finding("the line stands " + std::to_string(stands) + " times in the monthly file, not " +
                  std::to_string(told));
}

}  // namespace

ORV_FUZZ_TARGET(reports) {
  if (size < 1) return 0;
  const std::string& folder = fuzz::KeptState();
  gDatabasePath = folder;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    // The archive files of the input before go first. The tables in the
    // program folder need not: each archive input makes both again, and a
    // filter input puts its own table back (it writes nothing itself but the
    // error log, which may stay).
    ClearArchive(folder);
    if (input.starts_with(kJournalHeading) || input.starts_with(kFormerJournalStart))
      RunJournal(folder, input);
    else
      RunArchive(folder, input, (data[0] & 2) != 0);
  } else {
    RunFilter(input);
  }
  return 0;
}

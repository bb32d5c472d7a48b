// Monthly archive consolidation: the one-event ".ARC" files of the archive
// folders move into three comma-separated files per month directly in
// MsgArchive/ ("MM_YYYY_DAY.TXT", "_ERR", "_DSV"), and each ".ARC" file is
// deleted once all its lines are stored.
//
// Every line of a day file is in its monthly file exactly once, whatever
// stops a run (Cancel, the program's stop, kill -9, a power cut): the files
// go in batches, and before a batch is appended a journal in MsgArchive/
// notes each day file of it with the length every monthly file had before
// that file's lines (written and flushed to the disk first). The batch's
// monthly files are flushed before its day files are deleted, in order; the
// journal goes last. The next run (in its turn, before it or a report uses a
// monthly file) takes back whatever was appended for day files that are
// still there, so they are stored once, by that run.
//
// A run goes on a thread of the program's runner, never on the window's:
// a share that hangs holds the run, not the window, and nothing pumps the
// message loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/work_runner.h"

namespace orv {

// Header lines of new monthly files.
inline const char* const kEventArchiveHeader = "DateTime,Source,SourceID,DeviceType,DeviceNo,Message";
inline const char* const kSupervisionArchiveHeader =
    "DeviceNo,RequestDateTime,RequestCount,ResponseReceived,ResponseDateTime,ResponseSource,FailureDetected,"
    "FailureDesc,UnSolicited";
// The lock file in MsgArchive/ that keeps the two servers of a pair from
// consolidating (or reading the monthly files while the other appends) at
// the same time.
inline const char* const kConsolidationLockName = "Consolidation.lck";
// The journal of the batch under way, in MsgArchive/.
inline const char* const kConsolidationJournalName = "Consolidation.jnl";

class ArchiveTurn;

// Takes the turn for the data folder, on a work's thread: while another run
// or report holds it, here (named by the who it was taken with) or on the
// partner server, it waits, says so through progress (and once through met,
// when given, with the same text) and heeds Cancel (WorkCancelled). Throws
// vb::VbException when the lock file cannot be opened or locked.
std::unique_ptr<ArchiveTurn> TakeArchiveTurn(const std::string& dataFolder, const std::string& who,
                                             WorkProgress& progress,
                                             const std::function<void(const std::string&)>& met = {});

// The archive's turn: while it is held no other run of the consolidation
// begins and no report reads the monthly files, in this process or on the
// partner server (the lock file). Let go as it is destroyed.
class ArchiveTurn {
 public:
  ~ArchiveTurn();
  ArchiveTurn(const ArchiveTurn&) = delete;
  ArchiveTurn& operator=(const ArchiveTurn&) = delete;
  // The MsgArchive folder it was taken for.
  const std::string& archive() const { return archive_; }

 private:
  friend std::unique_ptr<ArchiveTurn> TakeArchiveTurn(const std::string&, const std::string&, WorkProgress&,
                                                      const std::function<void(const std::string&)>&);
  ArchiveTurn(std::string archive, int lockFd) : archive_(std::move(archive)), lockFd_(lockFd) {}
  std::string archive_;
  int lockFd_;
};

// How far a run got, in day files handled of those listed when it began.
struct ConsolidationCount {
  long long done = 0;
  long long total = 0;
};

// One run in the turn, on a work's thread: first the take-back of a batch
// that a stop cut short, then the three passes ("_DAY" over PageSent, Alarm,
// Wireless and ExtCOM; "_ERR" over PageFailed; "_DSV" over Supervision).
// currentKey is the "MM_YYYY" of now (CurrentArchiveMonth, taken on the
// window's thread): its three files are made with their headers. progress
// says how far ("file n of m") and its Cancel ends the run between two files
// with everything done so far stored (WorkCancelled then goes on to the
// caller); count, when given, is kept up to date. A file whose line has no
// "," or no readable date is renamed aside with ".BAD" appended. An error
// ends the run; it and the take-back are posted to the window's thread to be
// logged there under "ID09". False when the monthly files are not whole (a
// take-back that could not be made): nothing may read them then.
bool ConsolidateMonthlyArchives(const ArchiveTurn& turn, const std::string& currentKey, WorkProgress& progress,
                                ConsolidationCount* count = nullptr);

// The month key ("MM_YYYY") of the runtime's now.
std::string CurrentArchiveMonth();

// True while this process holds the archive's turn.
bool MonthlyArchivesRunning();

// The nightly upkeep's run, on the window's thread: it starts the run as a
// work of the program's runner and returns at once (none when its last one
// is still under way). The status line says "Updating monthly archives ..."
// until it ends, and what it waits for while another holds the turn.
void UpdateMonthlyArchives();

// Links the consolidation into the program: the nightly upkeep runs it as
// soon as this is part of it (the Reports menu's Rebuild Reports Archive runs
// it beside the main window, set with the report windows).
void RegisterReportCommands();

}  // namespace orv

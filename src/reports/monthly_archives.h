// Monthly archive consolidation: the one-event ".ARC" files of the archive
// folders move into three comma-separated files per month directly in
// MsgArchive/ ("MM_YYYY_DAY.TXT", "_ERR", "_DSV"), and each ".ARC" file is
// deleted once all its lines are stored.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace orv {

// Header lines of new monthly files.
inline const char* const kEventArchiveHeader = "DateTime,Source,SourceID,DeviceType,DeviceNo,Message";
inline const char* const kSupervisionArchiveHeader =
    "DeviceNo,RequestDateTime,RequestCount,ResponseReceived,ResponseDateTime,ResponseSource,FailureDetected,"
    "FailureDesc,UnSolicited";
// The lock file in MsgArchive/ that keeps the two servers of a pair (and a
// second call in this one) from consolidating at the same time.
inline const char* const kConsolidationLockName = "Consolidation.lck";

// Runs the three passes ("_DAY" over PageSent, Alarm, Wireless and ExtCOM;
// "_ERR" over PageFailed; "_DSV" over Supervision). Reports on the status
// line only; errors are logged under "ID09" and end the run. Lets the
// timers run every 20 ms or so of work; a call while a run is under way
// (here or on the partner server) returns at once. A file whose line has no
// "," or no readable date is renamed aside with ".BAD" appended.
void UpdateMonthlyArchives();

// This process's turn to run, taken on the window's thread for a run beside
// it: while it lives (it goes with the work's thread) no other run starts
// here. Null while a run is under way.
using MonthlyArchivesTurn = std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)>;
MonthlyArchivesTurn ClaimMonthlyArchives();

// The same run on a thread beside the window, in the turn taken for it (none:
// nothing is done), not paced: dataFolder and currentKey (the "MM_YYYY" of
// now, CurrentArchiveMonth) are taken on the window's thread. check is called
// between files and may throw to end the run: each ".ARC" file is then stored
// whole or not at all, and the throw goes on to the caller. It touches no
// runtime, window or status line; its errors are posted to the window's
// thread to be logged there under "ID09".
void ConsolidateMonthlyArchivesBeside(const MonthlyArchivesTurn& turn, const std::string& dataFolder,
                                      const std::string& currentKey, const std::function<void()>& check);

// The month key ("MM_YYYY") of the runtime's now.
std::string CurrentArchiveMonth();

// True while a run is under way in this process.
bool MonthlyArchivesRunning();

// Links the consolidation into the program: the nightly upkeep runs it as
// soon as this is part of it (the Reports menu's Rebuild Reports Archive runs
// it beside the main window, set with the report windows).
void RegisterReportCommands();

}  // namespace orv

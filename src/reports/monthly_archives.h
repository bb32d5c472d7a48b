// Monthly archive consolidation: the one-event ".ARC" files of the archive
// folders move into three comma-separated files per month directly in
// MsgArchive/ ("MM_YYYY_DAY.TXT", "_ERR", "_DSV"), and each ".ARC" file is
// deleted once all its lines are stored.
#pragma once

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

// True while a run is under way in this process.
bool MonthlyArchivesRunning();

// Links the reports into the program: the nightly upkeep and the Reports
// menu's Rebuild Reports Archive are set as soon as this is part of it.
void RegisterReportCommands();

}  // namespace orv

// Monthly archive consolidation: the one-event ".ARC" files of the archive
// folders move into three comma-separated files per month directly in
// MsgArchive/ ("MM_YYYY_DAY.TXT", "_ERR", "_DSV"), and each ".ARC" file is
// deleted once all its lines are stored.
//
// Every line of a day file is in its monthly file exactly once, whatever
// stops a run (Cancel, the program's stop, kill -9, a power cut): the files
// go in batches. Before a batch is appended, a journal in MsgArchive/ notes
// the length each monthly file of the batch had and each day file the batch
// takes, known by what it holds (its size and digest); the journal is
// written whole under a hidden name, flushed, and placed. Once the appends
// are flushed, the journal is marked so (the mark flushed too); only then are
// the day files deleted, each only while it holds what the journal notes,
// and the journal goes last. The next run, before it or a report uses a
// monthly file, finishes a batch a stop cut: one not marked is taken back
// (its monthly files cut to their noted lengths: none of its day files was
// deleted), one marked is finished (its day files that still hold what the
// journal notes are deleted; a new file under an old name is a new file,
// left for the run). A journal is believed only where it checks and the
// files agree with it: its checksum and form, its lengths within the
// monthly files' sizes, and, for a batch not marked, every day file it
// names there as it notes it. Where it is not believed, the files settle
// what they prove: what a monthly file holds after a length the journal
// notes is the batch's appends, so a day file there whose lines stand in
// it, in their order, was stored and is deleted, and one whose lines stand
// nowhere is stored by the run; what they do not prove (a day file whose
// lines stand elsewhere in its monthly file) is told, with the way that
// loses no line (its lines then stand twice). A journal the program's
// former version left (no mark; for each day file, where its lines stand
// in each monthly file) is taken back when every day file it names is there
// holding the bytes that stand in its place, and settled from the files
// otherwise.
//
// Day files are written whole by the archive's one writer
// (monitor/archive.h): a run never takes a file that a writer is still
// writing, and passes over a name a placement has claimed but not filled.
//
// A run goes on a thread of the program's runner, never on the window's:
// a share that hangs holds the run, not the window, and nothing pumps the
// message loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// How far a run got, in day files handled (read, stored or set aside) and
// stored, of those listed when it began.
struct ConsolidationCount {
  long long done = 0;
  long long stored = 0;
  long long total = 0;
};

// What became of a run.
struct ConsolidationResult {
  enum class State {
    kDone,      // every day file listed is stored (or set aside as bad)
    kStopped,   // an error ended it: the monthly files are whole, and the
                // day files not stored wait where they are
    kNotWhole,  // a batch a stop cut could not be finished, or its journal
                // does not check and the files do not settle it: nothing
                // may read the monthly files
  };
  State state = State::kDone;
  // What ended it, naming the file and the cause (and, for a journal that
  // does not check, what to do).
  std::string why;
  ConsolidationCount count;
  bool done() const { return state == State::kDone; }
};

// What a run that did not finish says to the user, in the window of the
// command that ran it and in the log: what ended it and what became of the
// archive files. Empty for a run that finished.
std::string ConsolidationResultText(const ConsolidationResult& result);

// One run in the turn, on a work's thread: first a batch a stop cut is
// finished or taken back, then the three passes ("_DAY" over PageSent,
// Alarm, Wireless and ExtCOM; "_ERR" over PageFailed; "_DSV" over
// Supervision). currentKey is the "MM_YYYY" of now (CurrentArchiveMonth,
// taken on the window's thread): its three files are made with their
// headers. progress says how far ("file n of m") and its Cancel ends the run
// between two files with everything done so far stored (WorkCancelled then
// goes on to the caller); count, when given, is kept up to date. A file
// whose line has no "," or no readable date is renamed aside with ".BAD"
// appended. An error ends the run; it is logged once (posted to the window's
// thread, under "ID09"), and so is a batch finished or taken back.
ConsolidationResult ConsolidateMonthlyArchives(const ArchiveTurn& turn, const std::string& currentKey,
                                               WorkProgress& progress, ConsolidationCount* count = nullptr);

// The lines that wait in the day files of one kind of monthly file (suffix
// "_DAY", "_ERR" or "_DSV") and are dated in the months from..to (year * 100
// + month), read where they are, in the turn: what a report over those
// months reads beside the monthly files after a run that stopped
// (kStopped), whose monthly files are whole without them. Lines without a
// readable date are passed over, as the run sets their files aside. Cancel
// is heeded (WorkCancelled); a file that cannot be read throws
// vb::VbException naming it.
std::vector<std::string> WaitingArchiveLines(const ArchiveTurn& turn, const std::string& suffix, long from, long to,
                                             WorkProgress& progress);

// The month key ("MM_YYYY") of the runtime's now.
std::string CurrentArchiveMonth();

// True while this process holds the archive's turn.
bool MonthlyArchivesRunning();

// The nightly upkeep's run, on the window's thread: it starts the run as a
// work of the program's runner and returns at once (none when its last one
// is still under way). The status line says "Updating monthly archives ..."
// until it ends, and what it waits for while another holds the turn.
void UpdateMonthlyArchives();

// The look at the monthly archives as the program starts (set as the
// start's look at its lasting states), on the window's thread of the master
// (whose nightly update finishes what a stop cut): in the turn,
// on a work of the program's runner (a data folder on a share that hangs
// holds that work, not the window), a batch a stop cut is finished or taken
// back as every run begins, and a journal that does not check stands on the
// status line ("The monthly archives are not whole: ...") from the start
// until a run finishes.
void LookAtMonthlyArchives();

// Links the consolidation into the program: the nightly upkeep runs it as
// soon as this is part of it (the Reports menu's Rebuild Reports Archive runs
// it beside the main window, set with the report windows).
void RegisterReportCommands();

}  // namespace orv

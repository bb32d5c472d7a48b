// How a page ends: sent, or failed with its reason. Every output reports the
// end of a page here, so that the System Monitor's row, the log and the
// archive line of a page come from one place and read the page in words. A page
// in an output's hands (pages_in_hand.h) leaves the disk here, once its archive
// line is written: ReportSentPage, ReportFailedPage and ArchiveFailedPage end
// it. When the line cannot be written (a full disk, an archive folder that
// cannot be made) the output is free of the page all the same, and the page
// has ended: its file stays, marked as ended in its own folder with the line
// (below), never sent again by this server or the other of a pair:
// RetryUnarchivedEnds writes the line once the archive can be written again,
// and the file goes once no line of its page waits. The error log names the
// archive folder and the cause of each line that waits, and says once when
// the archive can be written again (and where); a log line calls a page
// archived only once its line is written. Their name is the page's queue
// file: its path as the reader gave it (or its path in hand), by which a page
// in hand is known, or its bare name for a page that no output holds; the
// page is named by its queue name either way. Each report keeps its own copy
// of the name (and of why): recording an end may let the message loop run
// (the partner's folder, the archive), and the output that reported it may
// move on meanwhile and clear the fields it passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "queue/queue_sweep.h"
#include "records/code_tables.h"

namespace orv {

struct DeviceRecord;

// Whether a sent page gets its row on the monitors now, or had it when it went
// out (an output that shows a page as it sends it and learns its end later).
enum class SentRow { kShow, kShownAlready };

// Reports the page of the queue file named name for device deviceNo, from
// source (the queue file's source, such as "PN000"), as sent: an event of the
// page on the monitors (unless row says it was shown already) and its line in
// the sent-page archive (for a device number above 0). text is the page as
// queued or as the output words it: DescribePage reads it for the device.
void ReportSentPage(std::string name, int32_t deviceNo, const std::string& text, const std::string& source,
                    SentRow row = SentRow::kShow);

// The monitors' row of a page as it goes out, before its end is known (the
// end follows with ReportSentPage(..., SentRow::kShownAlready) or
// ReportFailedPage).
void ShowPageSending(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source);

// Reports a page of the queue file named name for device deviceNo as failed:
// one log entry under tag that names the file and why, an event of the page
// (source "PF000", the reason's code in SourceID) that the monitors show as a
// failure with the reason's words, and its line in the failed-page archive
// with reason. text is the page's text as queued (the first line of its queue
// file; a voice file has none): the event and the archive hold it in words,
// as DescribePage reads it for the device.
// device, when given, is the record of device deviceNo as the caller read it
// just now (the page is described by it, not read again). port, when above 0,
// is the number of the serial port the page failed on or waited for: the
// event's source carries it ("PF" and the number), and the monitors name the
// port with the reason.
void ReportFailedPage(std::string name, int32_t deviceNo, const std::string& text, FailureReason reason,
                      std::string why, const char* tag, const DeviceRecord* device = nullptr, int port = 0);

// A failed page's archive line alone (for a device number above 0), from
// source, with no row and no log entry: for a request whose failure another
// report tells.
void ArchiveFailedPage(std::string name, int32_t deviceNo, const std::string& text, const std::string& source,
                       FailureReason reason);

// The ends of one page told one after another (each target of a page the
// distributor ends, each line of a data-stream page), each by the reports
// above under the one name: while it lives, a line written does not end the
// page; when it goes, the page ends if an end was told and no line of it
// waits. Each line that cannot be written waits on its own, and the page's
// file stays in hand until RetryUnarchivedEnds has written the last of them.
//
// ownsFile: name is the path of the page's own file, which no output holds
// (a message of the inbox the distributor ends): it is removed with the last
// end, or kept as a page that has ended while one of its lines waits.
class PageEndsTogether {
 public:
  explicit PageEndsTogether(std::string name, bool ownsFile = false);
  ~PageEndsTogether();
  PageEndsTogether(const PageEndsTogether&) = delete;
  PageEndsTogether& operator=(const PageEndsTogether&) = delete;

 private:
  std::string name_;
  bool outer_ = false;  // not nested in another of the same page
};

// A page that has ended and whose archive lines wait is marked so where it
// lies: its file becomes ".Ended." and its queue name in its own folder,
// holding the lines that wait and then the page's bytes (where the mark
// cannot be written, the page's file stays as it was and it is kept in
// "UnarchivedEnds.txt" of the program folder instead). Whichever server finds
// the mark (this one after a restart, the other one of a pair at its
// take-over) writes the lines into its archive and never sends the page; it
// goes once its last line is written.

// Whether the page of the queue file at path (any of its names: queue name,
// in hand, ended) has ended with archive lines waiting: no unsent page,
// though on disk. The one answer to that question.
bool IsEndedPage(const std::string& path);
// The file that holds such a page now (its mark, or its own file); nothing
// for a page that has not ended so.
std::optional<std::string> EndedFileOf(const std::string& path);

// Writes again the archive lines of the pages whose end could not be recorded
// and ends each page none of whose lines waits any longer: one pass, from a
// timer's, on the active master and on a server that has stepped down alike.
// Its first pass in a run that finds the archive still refusing tells so in
// the error log (the folder and the cause). From the first refusal until no
// ended page waits, the status line's standing notice says that the archive
// refuses, and how many pages wait (ArchiveRefusalNoticeHook).
void RetryUnarchivedEnds();
// Shows the standing notice of the archive's refusal (an empty text ends
// it); set by the status line.
std::function<void(const std::string& text)>& ArchiveRefusalNoticeHook();
// The ended pages of the last run that wait for their archive lines are held
// again (not handed out) and written by RetryUnarchivedEnds: once a run, at
// its start, before the pages in hand are handed out. They are the marks in
// this server's own queue folder (the standby's own, secondary, folder on a
// standby) and the pages of "UnarchivedEnds.txt" (also as an earlier version
// wrote it: each is marked where it lies now).
void ResumeUnarchivedEnds();
// How many archive lines of ended pages wait.
size_t UnarchivedEndCount();

// Takes the pages that have ended with archive lines waiting in the queue
// folder fromQueue (its inbox and each service folder: a former master's, or
// a former data folder) into the same folders of toQueue, each under its
// mark (new digits where its queue name is taken there), and writes their
// lines into this server's archive: none of them is sent again, and each
// line is written once, here. A page whose lines the archive refuses waits
// here as one of this server's own. Each is logged under tag (where its lines
// went); answers how many were taken.
int ClaimEndedPages(const std::string& fromQueue, const std::string& toQueue, const char* tag);

// ClaimEndedPages in its steps, as the moves of queue/inbox.h: the listing
// of the marks (ListEndedMarks) and the taking of them (ClaimPlanned) touch
// the disk only, for folder work on a folder that may not answer; the choice
// (PlanEndedClaims, after this server's own ended pages are held:
// ResumeUnarchivedEnds) and the telling, with the writing of their lines
// (TellClaimed), run on the window's thread.
struct EndedMarks {
  struct Mark {
    std::string path;  // the mark, in fromQueue
    std::string to;    // the folder of toQueue it goes into
    std::string text;
  };
  std::vector<Mark> marks;
};
EndedMarks ListEndedMarks(const std::string& fromQueue, const std::string& toQueue);
struct EndedClaims {
  std::string toQueue;
  struct Claim {
    EndedMarks::Mark mark;
    std::string body;  // the page's bytes
    bool linesLeft = false;  // false: its lines were all written before a stop
  };
  std::vector<Claim> claims;
};
EndedClaims PlanEndedClaims(const EndedMarks& marks, const std::string& toQueue);
// What became of each claim, in order.
struct ClaimedMark {
  // kNotKnown: whether the mark went over is not known
  // (files::Naming::kNotKnown): nothing is done on it, and a later pass
  // looks at placed (where it went, if it did) and at its former name.
  enum Result { kGone, kPlaced, kKept, kNotKnown } result = kGone;
  std::string placed;  // the mark's path in toQueue (not known: where it was going)
  std::string why;     // kept where it lies: why it cannot go over
  // Files that have ended but cannot be removed (the leftovers beside the
  // mark, the mark itself): to be set aside, with why and what each is known
  // by where it lies.
  struct SetAside {
    std::string path;
    std::string why;
    std::optional<FileIdentity> id;
  };
  std::vector<SetAside> setAside;
};
std::vector<ClaimedMark> ClaimPlanned(const EndedClaims& claims);
int TellClaimed(const EndedClaims& claims, const std::vector<ClaimedMark>& claimed, const char* tag);

}  // namespace orv

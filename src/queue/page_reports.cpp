#include "queue/page_reports.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "queue/mirrors.h"
#include "queue/page_words.h"
#include "queue/pages_in_hand.h"
#include "queue/pccard.h"
#include "queue/queue_sweep.h"
#include "queue/queue_files.h"
#include "records/device.h"

namespace orv {

namespace {

// The event of a page from source, the page in words by the device it was for
// as the device file holds it now (a deleted device by its record; one never
// written shows the text as queued).
EventRecord PageEvent(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventPage;
  e.Source = source;
  e.SourceID = 0;
  e.DeviceNo = deviceNo;
  std::vector<DeviceRecord> found;
  if (deviceNo >= 0 && deviceNo <= 9999) (void)GetDevice(found, vb::ZeroPad(deviceNo, 4));
  if (found.empty()) found.assign(1, BlankDeviceRecord());
  e.Message = vb::FixedWidth(DescribePage(found.front(), text, QueueNameOf(name)), kEventMessageWidth);
  e.MessageLength = kEventMessageWidth;
  return e;
}

EventRecord FailedEvent(const std::string& name, int32_t deviceNo, const std::string& text, FailureReason reason) {
  EventRecord e = PageEvent(name, deviceNo, text, "PF000");
  // The monitors name the reason by this code.
  e.SourceID = static_cast<int32_t>(reason);
  return e;
}

// An archive line of a page whose end is known but could not be written: the
// line, written again by RetryUnarchivedEnds, and the page's file, held in
// hand until no line of it waits. A page of several ends (the targets of a
// distributed page, the lines of a data-stream page) has one for each line
// that waits.
struct UnarchivedEnd {
  std::string page;
  ArchiveEntry entry;
};
std::vector<UnarchivedEnd> gUnarchived;
bool gUnarchivedLoaded = false;
// The archive's refusal has been told since it last could be written (or
// since the start): the error log and the status line tell it once, then
// only the count of the pages it holds.
bool gRefusalTold = false;
// The pages whose ends are told together (PageEndsTogether), by name: whether
// an end of the page has been told.
std::map<std::string, bool> gTogether;
const StateReset kPageReportsReset([] {
  gUnarchived.clear();
  gUnarchivedLoaded = false;
  gRefusalTold = false;
  gTogether.clear();
});

// Kept across a stop, so that the next start writes the line instead of
// sending the page again: one line per archive line, its page's file, then
// its folder below MsgArchive, the name part of its file and the line.
constexpr const char* kUnarchivedFile = "UnarchivedEnds.txt";

void SaveUnarchived() {
  std::vector<std::vector<std::string>> entries;
  for (const UnarchivedEnd& u : gUnarchived) entries.push_back({u.page, u.entry.folder, u.entry.namePart, u.entry.line});
  WriteProgramList(kUnarchivedFile, entries);
}

bool LineWaits(const std::string& page) {
  return std::any_of(gUnarchived.begin(), gUnarchived.end(), [&](const UnarchivedEnd& u) { return u.page == page; });
}

size_t PagesHeld() {
  std::set<std::string> pages;
  for (const UnarchivedEnd& u : gUnarchived) pages.insert(u.page);
  return pages.size();
}

void TellStatus(const std::string& text) {
  if (pcCardHooks().reportStatus) pcCardHooks().reportStatus(text);
}

// The status line while the archive refuses the lines that wait.
void TellRefusalStatus(const std::string& error) {
  TellStatus("The archive cannot be written (" + error + "): " + std::to_string(PagesHeld()) +
             " ended page(s) stay in their folders until it can.");
}

// The archive entry of a page's end; none when it cannot be built (logged).
ArchiveEntry EntryOf(const EventRecord& e, bool failed, const std::string& reason) {
  std::string error;
  ArchiveEntry entry = ArchiveEntryOf(e, failed, reason, error);
  if (!error.empty()) LogError(error, "ID133");
  return entry;
}

// What became of the archive line of a page's end.
enum class LineEnd {
  kWritten,  // written: the page is archived
  kNone,     // the page has no line (none is kept for its device, or it could not be built)
  kWaits,    // the archive refused it: it waits, and the page's file with it
  kLost,     // the archive refused it, and no file of the page is kept to hold it
};

// The end of the page of the queue file name is recorded once its archive
// line (none for an empty entry) is written: its file goes then, unless
// another line of it waits or its ends are told together (PageEndsTogether).
// A line that cannot be written keeps the page's file in hand, its output
// free of it, until RetryUnarchivedEnds has written every line of it.
LineEnd EndPage(const std::string& name, const ArchiveEntry& entry) {
  // Ended, whether or not its line can be written: its mirror on the
  // partner is never to be sent.
  mirrors::RetractMirrorOf(name);
  const std::string error = WriteArchiveEntry(entry);
  if (error.empty()) {
    if (const auto together = gTogether.find(name); together != gTogether.end()) {
      together->second = true;
    } else if (!IsEndedPage(name)) {
      EndPageInHand(name);
    }
    return entry.line.empty() ? LineEnd::kNone : LineEnd::kWritten;
  }
  if (const auto together = gTogether.find(name); together != gTogether.end()) together->second = true;
  const std::optional<std::string> held = HoldEndedPage(name);
  const std::string line = "The archive line of queue file " + QueueNameOf(name) + " cannot be written into " +
                           ArchiveFolderOf(entry) + " (" + error + ")";
  if (!held) {
    LogError(line + "; no file of the page is kept, and the line is lost.", "ID133");
    return LineEnd::kLost;
  }
  LogError(line + ": the page has ended, and its line waits until the archive can be written.", "ID133");
  // The lines of the last run are read before the list is written anew.
  ResumeUnarchivedEnds();
  gUnarchived.push_back({*held, entry});
  SaveUnarchived();
  gRefusalTold = true;
  TellRefusalStatus(error);
  return LineEnd::kWaits;
}

}  // namespace

PageEndsTogether::PageEndsTogether(std::string name) : name_(std::move(name)) {
  outer_ = gTogether.emplace(name_, false).second;
}

PageEndsTogether::~PageEndsTogether() {
  if (!outer_) return;
  const auto it = gTogether.find(name_);
  if (it == gTogether.end()) return;
  const bool told = it->second;
  gTogether.erase(it);
  // A page none of whose lines waits ends with its last line.
  if (told && !IsEndedPage(name_)) EndPageInHand(name_);
}

void ReportSentPage(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source,
                    SentRow row) {
  const EventRecord e = PageEvent(name, deviceNo, text, source);
  if (row == SentRow::kShow) ReportEventToMonitors(e);
  EndPage(name, deviceNo > 0 ? EntryOf(e, false, "") : ArchiveEntry{});
}

void ShowPageSending(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source) {
  ReportEventToMonitors(PageEvent(name, deviceNo, text, source));
}

void ReportFailedPage(const std::string& name, int32_t deviceNo, const std::string& text, FailureReason reason,
                      const std::string& why, const char* tag) {
  const EventRecord e = FailedEvent(name, deviceNo, text, reason);
  ReportEventToMonitors(e);
  // Called archived only when its line is written.
  std::string end;
  switch (EndPage(name, EntryOf(e, true, FailureReasonCode(reason)))) {
    case LineEnd::kWritten:
      end = "archived as a failed page.";
      break;
    case LineEnd::kNone:
      end = "it has ended without an archive line.";
      break;
    case LineEnd::kWaits:
      end = "it has ended, and its archive line waits until the archive can be written.";
      break;
    case LineEnd::kLost:
      end = "it has ended, and its archive line could not be written.";
      break;
  }
  LogError("Queue file " + QueueNameOf(name) + " was not sent: " + why + "; " + end, tag, true);
}

void ArchiveFailedPage(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source,
                       FailureReason reason) {
  EndPage(name, deviceNo > 0 ? EntryOf(PageEvent(name, deviceNo, text, source), true, FailureReasonCode(reason))
                             : ArchiveEntry{});
}

void RetryUnarchivedEnds() {
  if (gUnarchived.empty()) return;
  // Taken out whole: a write may yield, and a page that ends meanwhile joins
  // the list anew.
  std::vector<UnarchivedEnd> pending;
  pending.swap(gUnarchived);
  std::vector<UnarchivedEnd> still;
  std::vector<std::string> written;
  std::string error;
  std::string folder;
  for (UnarchivedEnd& u : pending) {
    const std::string e = WriteArchiveEntry(u.entry);
    if (e.empty()) {
      written.push_back(u.page);
      continue;
    }
    if (error.empty()) {
      error = e;
      folder = ArchiveFolderOf(u.entry);
    }
    still.push_back(std::move(u));
  }
  gUnarchived.insert(gUnarchived.begin(), std::make_move_iterator(still.begin()), std::make_move_iterator(still.end()));
  // A page ends once no line of it waits.
  for (const std::string& page : written)
    if (!LineWaits(page)) EndPageInHand(page);
  if (!written.empty()) SaveUnarchived();
  if (!gUnarchived.empty()) {
    // Said once: at the first pass of a run that found lines waiting (the
    // start's), and again only after the archive could be written meanwhile.
    if (gRefusalTold || error.empty()) return;
    gRefusalTold = true;
    LogError("The archive cannot be written into " + folder + " (" + error + "): " +
                 std::to_string(gUnarchived.size()) + " archive line(s) of " + std::to_string(PagesHeld()) +
                 " ended page(s) wait, and their pages stay in their folders until it can.",
             "ID133", false);
    TellRefusalStatus(error);
    return;
  }
  if (written.empty()) return;
  gRefusalTold = false;
  const std::string text = "The archive can be written again: " + std::to_string(written.size()) +
                           " archive line(s) that waited are written, and their pages have ended.";
  LogError(text, "ID133", false);
  TellStatus(text);
}

void ResumeUnarchivedEnds() {
  if (gUnarchivedLoaded) return;
  gUnarchivedLoaded = true;
  const size_t before = gUnarchived.size();
  const std::vector<UnarchivedEnd> ofThisRun = gUnarchived;
  for (const auto& entry : ReadProgramList(kUnarchivedFile, 4)) {
    const UnarchivedEnd u{entry[0], ArchiveEntry{entry[1], entry[2], entry[3]}};
    // Kept by this run already (the list is written whole whenever it changes).
    if (std::any_of(ofThisRun.begin(), ofThisRun.end(), [&](const UnarchivedEnd& o) {
          return o.page == u.page && o.entry.folder == u.entry.folder && o.entry.namePart == u.entry.namePart &&
                 o.entry.line == u.entry.line;
        }))
      continue;
    // A file that is gone (removed by hand) has nothing left to end; a page
    // of several lines is held once.
    if (!LineWaits(u.page) && !HoldEndedPageOfLastRun(u.page)) continue;
    gUnarchived.push_back(u);
  }
  SaveUnarchived();
  if (gUnarchived.size() > before)
    LogError(std::to_string(gUnarchived.size() - before) +
                 " archive line(s) of pages that ended in the last run wait: they are written once the archive can "
                 "be written, and their pages are not sent again.",
             "ID133", false);
}

size_t UnarchivedEndCount() { return gUnarchived.size(); }

}  // namespace orv

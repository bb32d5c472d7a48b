#include "queue/page_reports.h"

#include <iterator>
#include <optional>
#include <vector>

#include "core/log.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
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

// A page whose end is known but whose archive line could not be written: its
// line, written again by RetryUnarchivedEnds, and its file, held in hand
// until then.
struct UnarchivedEnd {
  std::string page;
  ArchiveEntry entry;
};
std::vector<UnarchivedEnd> gUnarchived;
bool gUnarchivedLoaded = false;
const StateReset kPageReportsReset([] {
  gUnarchived.clear();
  gUnarchivedLoaded = false;
});

// Kept across a stop, so that the next start writes the line instead of
// sending the page again: one line per page, its file, then its archive
// line's folder below MsgArchive, the name part of its file and the line.
constexpr const char* kUnarchivedFile = "UnarchivedEnds.txt";

void SaveUnarchived() {
  std::vector<std::vector<std::string>> entries;
  for (const UnarchivedEnd& u : gUnarchived) entries.push_back({u.page, u.entry.folder, u.entry.namePart, u.entry.line});
  WriteProgramList(kUnarchivedFile, entries);
}

void TellStatus(const std::string& text) {
  if (pcCardHooks().reportStatus) pcCardHooks().reportStatus(text);
}

// The archive entry of a page's end; none when it cannot be built (logged).
ArchiveEntry EntryOf(const EventRecord& e, bool failed, const std::string& reason) {
  std::string error;
  ArchiveEntry entry = ArchiveEntryOf(e, failed, reason, error);
  if (!error.empty()) LogError(error, "ID133");
  return entry;
}

// The end of the page of the queue file name is recorded once its archive
// line (none for an empty entry) is written: its file goes then. A line that
// cannot be written keeps the page's file in hand, its output free of it,
// until RetryUnarchivedEnds writes the line.
void EndPage(const std::string& name, const ArchiveEntry& entry) {
  const std::string error = WriteArchiveEntry(entry);
  if (error.empty()) {
    EndPageInHand(name);
    return;
  }
  LogError(error, "ID133");
  const std::optional<std::string> held = HoldEndedPage(name);
  if (!held) return;  // no file of it is kept
  for (const UnarchivedEnd& u : gUnarchived)
    if (u.page == *held) return;  // kept already
  gUnarchived.push_back({*held, entry});
  SaveUnarchived();
  TellStatus("The archive cannot be written (" + error + "): " + std::to_string(gUnarchived.size()) +
             " ended page(s) stay in their folders until it can.");
}

}  // namespace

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
  LogError("Queue file " + QueueNameOf(name) + " was not sent: " + why + "; archived as a failed page.", tag, true);
  ReportEventToMonitors(e);
  EndPage(name, EntryOf(e, true, FailureReasonCode(reason)));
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
  for (UnarchivedEnd& u : pending) {
    if (WriteArchiveEntry(u.entry).empty()) {
      EndPageInHand(u.page);
    } else {
      still.push_back(std::move(u));
    }
  }
  const bool written = still.size() < pending.size();
  gUnarchived.insert(gUnarchived.begin(), std::make_move_iterator(still.begin()), std::make_move_iterator(still.end()));
  if (!written) return;
  SaveUnarchived();
  if (gUnarchived.empty()) TellStatus("The archive can be written again: the ended pages held for it are archived.");
}

void ResumeUnarchivedEnds() {
  if (gUnarchivedLoaded) return;
  gUnarchivedLoaded = true;
  const size_t before = gUnarchived.size();
  for (const auto& entry : ReadProgramList(kUnarchivedFile, 4)) {
    // A file that is gone (removed by hand) has nothing left to end.
    if (!HoldEndedPageOfLastRun(entry[0])) continue;
    gUnarchived.push_back({entry[0], ArchiveEntry{entry[1], entry[2], entry[3]}});
  }
  SaveUnarchived();
  if (gUnarchived.size() > before)
    LogError(std::to_string(gUnarchived.size() - before) +
                 " ended page(s) wait for their archive lines from the last run: they are archived, not sent again.",
             "ID133", false);
}

size_t UnarchivedEndCount() { return gUnarchived.size(); }

}  // namespace orv

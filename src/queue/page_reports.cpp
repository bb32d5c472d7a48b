#include "queue/page_reports.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "queue/mirrors.h"
#include "queue/page_owner.h"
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
EventRecord PageEvent(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source,
                      const DeviceRecord* device = nullptr) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventPage;
  e.Source = source;
  e.SourceID = 0;
  e.DeviceNo = deviceNo;
  std::vector<DeviceRecord> found;
  if (device)
    found.assign(1, *device);
  else if (deviceNo >= 0 && deviceNo <= 9999)
    (void)GetDevice(found, vb::ZeroPad(deviceNo, 4));
  if (found.empty()) found.assign(1, BlankDeviceRecord());
  e.Message = vb::FixedWidth(DescribePage(found.front(), text, QueueNameOf(name)), kEventMessageWidth);
  e.MessageLength = kEventMessageWidth;
  return e;
}

EventRecord FailedEvent(const std::string& name, int32_t deviceNo, const std::string& text, FailureReason reason,
                        const DeviceRecord* device = nullptr, int port = 0) {
  EventRecord e = PageEvent(name, deviceNo, text, "PF" + vb::ZeroPad(port > 0 && port <= 999 ? port : 0, 3), device);
  // The monitors name the reason by this code.
  e.SourceID = static_cast<int32_t>(reason);
  return e;
}

// A page that has ended and waits for its archive lines: the file that holds
// it and the lines, in the order they came. Its file is its marker in its own
// folder (".Ended." and its queue name: the lines, then the page's bytes), so
// that whichever server finds it there (after a restart, at a take-over)
// knows it has ended and writes its lines instead of sending it. Where no
// marker can be written (a folder that refuses it) the file stays as it was
// and the page is kept in the list of the program folder instead.
struct EndedPage {
  std::string file;
  std::vector<ArchiveEntry> lines;
  bool marked = false;  // its file is its marker
  // The archive file the first line is being written to, as the marker
  // says: a stop after that write finds the line there and drops it.
  std::string pending;
  // The folder its file lies in when that may not answer (a mark held where
  // it lies in a former master's folder, pageowner::FolderThatMayHang): the
  // file is read, written and removed there only as folder work.
  std::string share;
};
// By PageKey: the one place that answers whether a page has ended.
std::map<std::string, EndedPage> gEnded;
bool gEndedLoaded = false;
// The status line's notice of the archive's refusal, while it stands (empty:
// none): from a refusal of a line until no ended page waits any longer. The
// error log tells the refusal as the notice begins.
std::string gRefusalNotice;
// The pages whose ends are told together (PageEndsTogether), by name.
struct Together {
  bool told = false;     // an end of the page has been told
  bool ownsFile = false;  // the page's file at name goes with its ends
  bool taken = false;     // its file was taken from its output's hands (TakenFromHand)
};
std::map<std::string, Together> gTogether;
// Marks whose writing anew failed, told once each (by PageKey).
std::set<std::string> gMarkRefusalTold;
// The marks of other servers whose claim was not known
// (ClaimedMark::kNotKnown), by their former path: the name each was going
// to take here, and its text.
struct ClaimNotKnown {
  std::string to;
  std::string text;
};
std::map<std::string, ClaimNotKnown> gClaimsNotKnown;
const StateReset kPageReportsReset([] {
  gClaimsNotKnown.clear();
  gEnded.clear();
  gEndedLoaded = false;
  gRefusalNotice.clear();
  ArchiveRefusalNoticeHook() = nullptr;
  gTogether.clear();
  gMarkRefusalTold.clear();
});

// The list of the program folder that keeps the ended pages whose marker
// could not be written (and that earlier versions kept for every ended
// page), across a stop: one line per archive line, its page's file, then its
// folder below MsgArchive, the name part of its file and the line.
constexpr const char* kUnarchivedFile = "UnarchivedEnds.txt";

void SaveUnmarked() {
  std::vector<std::vector<std::string>> entries;
  for (const auto& [key, page] : gEnded)
    if (!page.marked)
      for (const ArchiveEntry& e : page.lines) entries.push_back({page.file, e.folder, e.namePart, e.line});
  WriteProgramList(kUnarchivedFile, entries);
}

std::string MarkerPathOf(const std::string& path) {
  return files::Join(files::FolderOf(path), std::string(kEndedPrefix) + QueueNameOf(path));
}

// A marker's text: the count of its lines (with, after a tab, the archive
// file its first line is being written to), each line's folder, name part
// and line (tab-separated), then the page's bytes.
std::string MarkerText(const std::vector<ArchiveEntry>& lines, const std::string& body, const std::string& pending) {
  std::string text = std::to_string(lines.size()) + (pending.empty() ? "" : "\t" + pending) + "\n";
  for (const ArchiveEntry& e : lines) text += e.folder + "\t" + e.namePart + "\t" + e.line + "\n";
  return text + body;
}

// The lines and the page's bytes of a marker's text; false when it is not one.
bool ParseMarker(const std::string& text, std::vector<ArchiveEntry>& lines, std::string* body = nullptr,
                 std::string* pending = nullptr) {
  size_t at = text.find('\n');
  if (at == std::string::npos || at == 0) return false;
  const size_t digits = std::min(at, text.find('\t'));
  if (digits == 0 || digits > 6) return false;
  long count = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    count = count * 10 + (text[i] - '0');
  }
  if (pending) *pending = digits < at ? text.substr(digits + 1, at - digits - 1) : std::string();
  ++at;
  for (long i = 0; i < count; ++i) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) return false;
    lines.push_back({line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)});
  }
  if (body) *body = text.substr(at);
  return true;
}

// A mark that cannot be written anew, told once until it can.
void TellMarkRefused(const std::string& file, const vb::VbError& error, size_t lines) {
  if (gMarkRefusalTold.insert(PageKey(file)).second)
    LogError("The mark of the page " + QueueNameOf(file) + " that has ended cannot be written anew in " +
                 files::FolderOf(file) + " (" + error.text() + "); its " + std::to_string(lines) +
                 " archive line(s) wait there until it can, and the page is not sent again.",
             "ID133", false);
}

// Writes the page's marker with the lines that wait (from its own file, whose
// bytes it keeps, the first time): the page is marked as ended where it lies,
// and its former file goes (one that cannot be removed is set aside). A
// marker that cannot be written leaves the page in the program folder's list
// the first time; a mark that cannot be written anew stays as it was, with
// the lines it held. False when the marker could not be written.
bool Persist(EndedPage& page) {
  const std::string marker = MarkerPathOf(page.file);
  // The disk part: the page's bytes (from its mark, or from its own file the
  // first time) and its new mark.
  const auto write = [file = page.file, marker, marked = page.marked, lines = page.lines,
                      pending = page.pending]() -> std::optional<vb::VbError> {
    try {
      std::string body;
      if (marked) {
        std::vector<ArchiveEntry> old;
        ParseMarker(queuefiles::ReadWholeFile(file), old, &body);
      } else if (files::Exists(file)) {
        body = queuefiles::ReadWholeFile(file);
      }
      files::WriteFileAtomic(marker, MarkerText(lines, body, pending));
    } catch (const vb::VbException& e) {
      return e.error;
    }
    return std::nullopt;
  };
  if (!page.share.empty()) {
    // A mark in a folder that does not answer (told once as such) keeps its
    // lines, unwritten, for a later pass; one written late names a line as
    // pending that a later pass finds not written. The wait may let another
    // pass change the pages: page is not looked at after it.
    const std::string file = page.file;
    const size_t lines = page.lines.size();
    const std::optional<std::optional<vb::VbError>> written =
        FolderWork<std::optional<vb::VbError>>(page.share, {"the mark of the ended page " + file}, write);
    if (!written) return false;
    if (*written) {
      TellMarkRefused(file, **written, lines);
      return false;
    }
    gMarkRefusalTold.erase(PageKey(file));
    return true;
  }
  const std::optional<vb::VbError> error = write();
  if (error) {
    if (page.marked) {
      TellMarkRefused(page.file, *error, page.lines.size());
      return false;
    }
    LogError("The page " + QueueNameOf(page.file) + " that has ended cannot be marked so in " +
                 files::FolderOf(page.file) + " (" + error->text() + "); it is kept in " + kUnarchivedFile +
                 " of the program folder.",
             "ID133", false);
    SaveUnmarked();
    return false;
  }
  gMarkRefusalTold.erase(PageKey(page.file));
  if (!page.marked) {
    const std::string former = page.file;
    page.file = marker;
    page.marked = true;
    if (files::Exists(former)) RemoveEndedQueueFile(former, "ID133");
    SaveUnmarked();
  }
  return true;
}

// A marker's first line that a stop left written into the archive file the
// marker names goes: it is never written twice. The file's name when the
// look could not tell (its first line is then looked at again before it is
// written: WriteLinesOf), else empty.
std::string DropWrittenLine(std::vector<ArchiveEntry>& lines, const std::string& pending) {
  if (pending.empty() || lines.empty()) return {};
  const std::optional<bool> holds = ArchiveFileHolds(pending, lines.front());
  if (!holds) return pending;
  if (*holds) lines.erase(lines.begin());
  return {};
}

// Removes a file whose page has ended; one that cannot be removed is to be
// set aside (added to setAside with why). Touches the disk only.
bool RemoveEndedFile(const std::string& path, std::vector<ClaimedMark::SetAside>& setAside) {
  if (::unlink(path.c_str()) == 0) return true;
  const int e = errno;
  const std::optional<FileIdentity> id = IdentityOfFile(path);
  if (!id) return true;  // gone all the same
  setAside.push_back({path, "has ended but cannot be removed (" + vb::ErrorFromErrno(e, path).text() + ")", id});
  return false;
}

// The page's lines are all written: its file goes (its marker, or its own
// file; one that cannot be removed is set aside). A mark in a folder that may
// not answer goes as folder work, and stays while the folder does not answer
// (it names its last line as written: whoever finds it removes it).
void RemoveEndedPage(const EndedPage& page) {
  if (page.share.empty()) {
    if (files::Exists(page.file)) RemoveEndedQueueFile(page.file, "ID133");
    return;
  }
  using Removal = std::optional<ClaimedMark::SetAside>;
  const auto remove = [file = page.file]() -> Removal {
    std::vector<ClaimedMark::SetAside> setAside;
    RemoveEndedFile(file, setAside);
    return setAside.empty() ? Removal{} : Removal{setAside.front()};
  };
  const auto tell = [](Removal r) {
    if (r) SetAsideQueueFile(r->path, r->why, "ID133", r->id);
  };
  if (const std::optional<Removal> r =
          FolderWork<Removal>(page.share, {"the removal of the ended page " + page.file}, remove, tell))
    tell(*r);
}

size_t LinesWaiting() {
  size_t n = 0;
  for (const auto& [key, page] : gEnded) n += page.lines.size();
  return n;
}

void TellStatus(const std::string& text) {
  if (pcCardHooks().reportStatus) pcCardHooks().reportStatus(text);
}

// The status line's notice while the archive refuses the lines that wait,
// with the count of their pages now; it ends once none waits.
void TellRefusalStatus(const std::string& error) {
  gRefusalNotice = "The archive cannot be written (" + error + "): " + std::to_string(gEnded.size()) +
                   " ended page(s) stay in their folders until it can.";
  if (ArchiveRefusalNoticeHook()) ArchiveRefusalNoticeHook()(gRefusalNotice);
}
void EndRefusalStatus() {
  if (gRefusalNotice.empty()) return;
  gRefusalNotice.clear();
  if (ArchiveRefusalNoticeHook()) ArchiveRefusalNoticeHook()({});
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
  kTaken,    // the page is no longer this server's: its end is not recorded here
};

// Whether the page of the queue file name, in an output's hands, is no longer
// where its output put it: the other server of a pair took its file by the
// take-over's move, and sends it and records its end there. Its end is then
// recorded nowhere here (no row, no archive line, no mirror retracted), the
// page is forgotten, and one log line says so; the other ends of a page whose
// ends are told together follow quietly.
bool TakenFromHand(const std::string& name) {
  const auto together = gTogether.find(name);
  if (together != gTogether.end() && together->second.taken) return true;
  const std::optional<std::string> held = HeldPathOf(name);
  if (!held || files::Exists(*held)) return false;
  ForgetPageInHand(name);
  if (together != gTogether.end()) together->second.taken = true;
  LogError("Queue file " + QueueNameOf(name) + " is no longer in " + files::FolderOf(*held) +
               ", where its output held it: the partner server took it and records its end; none is recorded here.",
           "ID91", false);
  return true;
}

// The end of the page of the queue file name is recorded once its archive
// line (none for an empty entry) is written: its file goes then, unless
// another line of it waits or its ends are told together (PageEndsTogether).
// A line that cannot be written makes the page one that has ended, its
// output free of it, until RetryUnarchivedEnds has written every line of it.
// Every end of a page comes here, and first of all it must be this server's
// own (TakenFromHand); show, when given, then shows the page's row. name is
// the report's own copy: the waits below may run the loop, where the output
// that reported the page may clear its own.
LineEnd EndPage(const std::string& name, const ArchiveEntry& entry, const std::function<void()>& show = {}) {
  if (TakenFromHand(name)) return LineEnd::kTaken;
  if (show) show();
  // Ended, whether or not its line can be written: its mirror on the
  // partner is never to be sent.
  mirrors::RetractMirrorOf(name);
  const auto together = gTogether.find(name);
  const std::string error = WriteArchiveEntry(entry);
  if (error.empty()) {
    if (together != gTogether.end()) {
      together->second.told = true;
    } else if (!IsEndedPage(name)) {
      EndPageInHand(name);
    }
    return entry.line.empty() ? LineEnd::kNone : LineEnd::kWritten;
  }
  if (together != gTogether.end()) together->second.told = true;
  // The pages of the last run are held before this one joins them.
  ResumeUnarchivedEnds();
  const std::string key = PageKey(name);
  auto ended = gEnded.find(key);
  if (ended == gEnded.end()) {
    std::optional<std::string> file = ReleaseEndedPage(name);
    if (!file && together != gTogether.end() && together->second.ownsFile && files::Exists(name)) file = name;
    const std::string line = "The archive line of queue file " + QueueNameOf(name) + " cannot be written into " +
                             ArchiveFolderOf(entry) + " (" + error + ")";
    if (!file) {
      LogError(line + "; no file of the page is kept, and the line is lost.", "ID133");
      return LineEnd::kLost;
    }
    ended = gEnded.emplace(key, EndedPage{*file, {}, false, {}, {}}).first;
  }
  LogError("The archive line of queue file " + QueueNameOf(name) + " cannot be written into " +
               ArchiveFolderOf(entry) + " (" + error +
               "): the page has ended, and its line waits until the archive can be written.",
           "ID133");
  ended->second.lines.push_back(entry);
  Persist(ended->second);
  TellRefusalStatus(error);
  return LineEnd::kWaits;
}

// Writes the lines of the ended page of key that wait, in order, until the
// archive refuses one: how many were written, and the refusal's words and
// folder. A page none of whose lines waits any longer ends (its file goes);
// one that still waits keeps the rest (its marker written anew).
struct Written {
  size_t lines = 0;
  std::string error;
  std::string folder;   // of the refusal
  std::string archive;  // where the lines were written
  bool ended = false;   // the page has ended: no line of it waits
};
Written WriteLinesOf(const std::string& key) {
  Written w;
  auto it = gEnded.find(key);
  if (it == gEnded.end()) return w;
  while (!it->second.lines.empty()) {
    const ArchiveEntry entry = it->second.lines.front();
    std::string e;
    if (it->second.marked && !it->second.pending.empty() && !entry.line.empty()) {
      // The file the mark names for the first line, whose write erred or
      // whose look did not answer, is looked at first: a line it holds is
      // written; one whose look cannot tell is not written again now.
      const std::string pending = it->second.pending;
      const std::optional<bool> holds = ArchiveFileHolds(pending, entry);
      // The look may yield: the page is looked up again.
      it = gEnded.find(key);
      if (it == gEnded.end()) return w;
      if (!holds) {
        w.error = "Whether the line was written into " + pending +
                  " is not known: its folder did not answer a look at it";
        w.folder = ArchiveFolderOf(entry);
        break;
      }
      it->second.pending.clear();
      if (*holds) {
        if (w.archive.empty()) w.archive = files::FolderOf(ArchiveFolderOf(entry));
        it->second.lines.erase(it->second.lines.begin());
        ++w.lines;
        continue;
      }
    }
    if (it->second.marked && !entry.line.empty()) {
      // The mark names the file the line goes to before it is written: a
      // stop between the write and the next change of the mark finds the
      // line there and never writes it a second time.
      std::string path;
      e = ChooseArchiveFile(entry, &path);
      // A choice may yield: the page is looked up again.
      it = gEnded.find(key);
      if (it == gEnded.end()) return w;
      if (e.empty()) {
        it->second.pending = path;
        // A mark that cannot be written anew (told once) keeps its lines,
        // unwritten, for a later pass.
        const bool persisted = Persist(it->second);
        // A mark in a folder that may not answer is written as folder work,
        // whose wait may yield: the page is looked up again.
        it = gEnded.find(key);
        if (it == gEnded.end()) return w;
        if (!persisted) {
          it->second.pending.clear();
          return w;
        }
        bool taken = false;
        e = WriteArchiveEntryAt(entry, path, &taken);
        if (e.empty() && taken) {  // the name was taken meanwhile: another one
          it->second.pending.clear();
          continue;
        }
      }
    } else {
      e = WriteArchiveEntry(entry);
      // A write may yield: the page is looked up again.
      it = gEnded.find(key);
      if (it == gEnded.end()) return w;
    }
    if (!e.empty()) {
      // The name the mark gave the line stays noted: whether the line
      // stands there is looked at before it is written again.
      w.error = e;
      w.folder = ArchiveFolderOf(entry);
      break;
    }
    it->second.pending.clear();
    if (w.archive.empty()) w.archive = files::FolderOf(ArchiveFolderOf(entry));
    it->second.lines.erase(it->second.lines.begin());
    ++w.lines;
  }
  if (it->second.lines.empty()) {
    const EndedPage page = it->second;
    gEnded.erase(it);
    RemoveEndedPage(page);
    if (!page.marked) SaveUnmarked();
    w.ended = true;
  } else if (w.lines > 0) {
    Persist(it->second);
  }
  return w;
}

// A stop between the writing of a page's mark and the removal of its former
// file leaves that file beside the mark: its page in hand, or the file under
// its queue name that holds the same bytes as the mark. It goes, never to be
// sent (a new page of that name holds other bytes and stays).
void RemoveLeftoverOf(const std::string& marker, const std::string& body, const char* tag) {
  const std::string folder = files::FolderOf(marker);
  const std::string name = QueueNameOf(marker);
  const std::string inHand = files::Join(folder, std::string(kInHandPrefix) + name);
  if (files::Exists(inHand)) RemoveEndedQueueFile(inHand, tag);
  const std::string queued = files::Join(folder, name);
  if (!files::Exists(queued)) return;
  try {
    if (queuefiles::ReadWholeFile(queued) == body) RemoveEndedQueueFile(queued, tag);
  } catch (const vb::VbException&) {
    // Gone meanwhile, or not readable: not the leftover.
  }
}

// Holds the ended page whose marker is at marker, with its lines; false when
// it is not a marker (logged). A marker with no line left is removed (its
// lines were written before a stop), and so is a page in hand that a stop
// left beside it (its bytes are in the marker).
bool AdoptMarker(const std::string& marker) {
  std::vector<ArchiveEntry> lines;
  std::string body;
  std::string pending;
  try {
    if (!ParseMarker(queuefiles::ReadWholeFile(marker), lines, &body, &pending)) {
      LogError("The file " + marker + " is not the mark of a page that has ended; it is left where it is.", "ID133",
               false);
      return false;
    }
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID133");
    return false;
  }
  RemoveLeftoverOf(marker, body, "ID133");
  std::string unknown = DropWrittenLine(lines, pending);
  if (lines.empty()) {
    RemoveEndedQueueFile(marker, "ID133");
    return false;
  }
  ForgetPageInHand(marker);
  gEnded[PageKey(marker)] = EndedPage{marker, std::move(lines), true, std::move(unknown), {}};
  return true;
}

// Holds the ended page whose mark at marker, in a folder that may not answer
// (share), held text when it was listed there (by folder work that removed
// the leftovers beside it): it is not read again, and it is written and
// removed there only as folder work. False when no line of it is left (the
// mark goes then).
bool AdoptMarkerAsListed(const std::string& marker, const std::string& text, const std::string& share) {
  std::vector<ArchiveEntry> lines;
  std::string pending;
  if (!ParseMarker(text, lines, nullptr, &pending)) return false;
  std::string unknown = DropWrittenLine(lines, pending);
  EndedPage page{marker, std::move(lines), true, std::move(unknown), share};
  if (page.lines.empty()) {
    RemoveEndedPage(page);
    return false;
  }
  ForgetPageInHand(marker);
  gEnded[PageKey(marker)] = std::move(page);
  return true;
}

}  // namespace

PageEndsTogether::PageEndsTogether(std::string name, bool ownsFile) : name_(std::move(name)) {
  outer_ = gTogether.emplace(name_, Together{false, ownsFile}).second;
}

PageEndsTogether::~PageEndsTogether() {
  if (!outer_) return;
  const auto it = gTogether.find(name_);
  if (it == gTogether.end()) return;
  const Together together = it->second;
  gTogether.erase(it);
  // A page none of whose lines waits ends with its last line.
  if (!together.told || IsEndedPage(name_)) return;
  if (together.ownsFile)
    RemoveEndedQueueFile(name_, "ID91");
  else
    EndPageInHand(name_);
}

void ReportSentPage(std::string name, int32_t deviceNo, const std::string& text, const std::string& source,
                    SentRow row) {
  const EventRecord e = PageEvent(name, deviceNo, text, source);
  EndPage(name, deviceNo > 0 ? EntryOf(e, false, "") : ArchiveEntry{}, [&] {
    if (row == SentRow::kShow) ReportEventToMonitors(e);
  });
}

void ShowPageSending(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source) {
  ReportEventToMonitors(PageEvent(name, deviceNo, text, source));
}

void ReportFailedPage(std::string name, int32_t deviceNo, const std::string& text, FailureReason reason,
                      std::string why, const char* tag, const DeviceRecord* device, int port) {
  const EventRecord e = FailedEvent(name, deviceNo, text, reason, device, port);
  // Called archived only when its line is written.
  std::string end;
  switch (EndPage(name, EntryOf(e, true, FailureReasonCode(reason)), [&] { ReportEventToMonitors(e); })) {
    case LineEnd::kTaken:
      return;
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

void ArchiveFailedPage(std::string name, int32_t deviceNo, const std::string& text, const std::string& source,
                       FailureReason reason) {
  EndPage(name, deviceNo > 0 ? EntryOf(PageEvent(name, deviceNo, text, source), true, FailureReasonCode(reason))
                             : ArchiveEntry{});
}

bool IsEndedPage(const std::string& path) { return gEnded.count(PageKey(path)) > 0; }

std::optional<std::string> EndedFileOf(const std::string& path) {
  const auto it = gEnded.find(PageKey(path));
  if (it == gEnded.end()) return std::nullopt;
  return it->second.file;
}

namespace {
// Each mark whose claim was not known, as its names tell now: there under
// the name it was going to take, it went over (a copy's source left behind
// goes) and is held here, its lines written as any; still under its former
// name alone, it stayed, and the next take-over claims it again. A look that
// tells nothing, or neither name holding it, waits for a later pass.
void SettleClaimsNotKnown() {
  for (auto it = gClaimsNotKnown.begin(); it != gClaimsNotKnown.end();) {
    const std::string marker = it->first;
    const ClaimNotKnown claim = it->second;
    const std::optional<bool> there = queuefiles::NameIsThere(claim.to);
    const std::optional<bool> left = queuefiles::NameIsThere(marker);
    if (!there || !left || (!*there && !*left)) {
      ++it;
      continue;
    }
    it = gClaimsNotKnown.erase(it);
    queuefiles::PlacementSettled(marker);
    if (!*there) continue;
    if (*left) {
      try {
        if (queuefiles::ReadWholeFile(marker) == claim.text) RemoveEndedQueueFile(marker, "ID133");
      } catch (const vb::VbException&) {
        // Gone meanwhile, or not readable: not the copy's source.
      }
    }
    if (IsEndedPage(claim.to)) continue;
    gEnded.erase(PageKey(marker));
    ForgetPageInHand(claim.to);
    if (AdoptMarker(claim.to))
      LogError("The mark of the page " + QueueNameOf(marker) + " that had ended in " + files::FolderOf(marker) +
                   " went into " + files::FolderOf(claim.to) + " after all: its archive lines are written from there, "
                   "and it is not sent again.",
               "ID133", false);
  }
}
}  // namespace

void RetryUnarchivedEnds() {
  SettleClaimsNotKnown();
  if (gEnded.empty()) return;
  std::vector<std::string> keys;
  for (const auto& [key, page] : gEnded) keys.push_back(key);
  size_t written = 0;
  std::string archive;
  std::string error;
  std::string folder;
  for (const std::string& key : keys) {
    auto it = gEnded.find(key);
    if (it == gEnded.end()) continue;
    // Taken meanwhile by the take-over of the other server of a pair, which
    // writes its lines into its own archive. A mark held in a folder that
    // may not answer is looked at as folder work: while the folder does not
    // answer its lines wait.
    bool gone = false;
    if (it->second.marked && it->second.share.empty()) {
      gone = !files::Exists(it->second.file);
    } else if (it->second.marked) {
      const std::optional<bool> there =
          FolderWork<bool>(it->second.share, {"a look at the mark " + it->second.file, true},
                           [file = it->second.file] { return files::Exists(file); });
      if (!there) continue;
      gone = !*there;
      // The wait for the folder may have let another pass change the pages.
      it = gEnded.find(key);
      if (it == gEnded.end()) continue;
    }
    if (gone) {
      LogError("The page " + QueueNameOf(it->second.file) + " that had ended in " + files::FolderOf(it->second.file) +
                   " is gone from there (taken by the other server of the pair at its take-over, which writes its " +
                   std::to_string(it->second.lines.size()) + " archive line(s), or removed by hand); this server "
                   "writes none of them.",
               "ID133", false);
      gEnded.erase(it);
      continue;
    }
    const Written w = WriteLinesOf(key);
    written += w.lines;
    if (archive.empty()) archive = w.archive;
    if (error.empty() && !w.error.empty()) {
      error = w.error;
      folder = w.folder;
    }
  }
  if (!gEnded.empty()) {
    // Nothing was refused this pass (the folders of the marks did not
    // answer): the notice stays as it stands.
    if (error.empty()) return;
    // Logged as the refusal begins: at the first pass of a run that finds
    // lines waiting (the start's), and again only once none waited
    // meanwhile.
    if (gRefusalNotice.empty())
      LogError("The archive cannot be written into " + folder + " (" + error + "): " +
                   std::to_string(LinesWaiting()) + " archive line(s) of " + std::to_string(gEnded.size()) +
                   " ended page(s) wait, and their pages stay in their folders until it can.",
               "ID133", false);
    TellRefusalStatus(error);
    return;
  }
  EndRefusalStatus();
  if (written == 0) return;
  const std::string text = "The archive can be written again: " + std::to_string(written) +
                           " archive line(s) that waited are written into " + archive + ", and their pages have ended.";
  LogError(text, "ID133", false);
  TellStatus(text);
}

void ResumeUnarchivedEnds() {
  if (gEndedLoaded) return;
  gEndedLoaded = true;
  const size_t before = LinesWaiting();
  // The marks in this server's own folders.
  const std::string queue = pageowner::OwnQueueFolder();
  if (!queue.empty()) {
    std::vector<std::string> folders{queue};
    for (const std::string& sub : ServiceFolderNames(queue)) folders.push_back(files::ResolvePathNoCase(queue, sub));
    for (const std::string& folder : folders)
      for (const std::string& name : queuefiles::ListPages(folder, runtime().now())) {
        const std::string marker = files::Join(folder, name);
        if (IsEndedPageName(name) && !IsEndedPage(marker) && !IsSetAside(marker)) AdoptMarker(marker);
      }
  }
  // The list of the program folder: pages whose mark could not be written,
  // and every ended page of an earlier version. Each is marked where it lies
  // now; a page whose file is gone keeps its lines all the same (they record
  // its end).
  bool listed = false;
  for (const auto& entry : ReadProgramList(kUnarchivedFile, 4)) {
    listed = true;
    const std::string& file = entry[0];
    const std::string key = PageKey(file);
    auto it = gEnded.find(key);
    const ArchiveEntry line{entry[1], entry[2], entry[3]};
    if (it == gEnded.end()) {
      if (IsSetAside(file)) continue;
      it = gEnded.emplace(key, EndedPage{file, {}, false, {}, {}}).first;
      ForgetPageInHand(file);
    } else if (it->second.marked) {
      continue;  // kept by its mark
    }
    const auto& lines = it->second.lines;
    if (std::none_of(lines.begin(), lines.end(), [&](const ArchiveEntry& e) {
          return e.folder == line.folder && e.namePart == line.namePart && e.line == line.line;
        }))
      it->second.lines.push_back(line);
  }
  if (listed)
    for (auto& [key, page] : gEnded)
      if (!page.marked && files::IsDirectory(files::FolderOf(page.file))) Persist(page);
  if (listed) SaveUnmarked();
  if (LinesWaiting() > before)
    LogError(std::to_string(LinesWaiting() - before) +
                 " archive line(s) of pages that ended in the last run wait: they are written once the archive can "
                 "be written, and their pages are not sent again.",
             "ID133", false);
}

size_t UnarchivedEndCount() { return LinesWaiting(); }

std::function<void(const std::string& text)>& ArchiveRefusalNoticeHook() {
  static std::function<void(const std::string& text)> hook;
  return hook;
}

EndedMarks ListEndedMarks(const std::string& fromQueue, const std::string& toQueue) {
  EndedMarks r;
  std::vector<std::string> subs{""};
  for (const std::string& sub : ServiceFolderNames(fromQueue)) subs.push_back(sub);
  for (const std::string& sub : subs) {
    const std::string from = sub.empty() ? fromQueue : files::ResolvePathNoCase(fromQueue, sub);
    const std::string to = sub.empty() ? toQueue : files::ResolvePathNoCase(toQueue, sub);
    for (const std::string& name : queuefiles::ListPages(from, std::chrono::system_clock::now())) {
      if (!IsEndedPageName(name)) continue;
      EndedMarks::Mark m{files::Join(from, name), to, {}};
      try {
        m.text = queuefiles::ReadWholeFile(m.path);
      } catch (const vb::VbException&) {
        continue;  // gone meanwhile
      }
      r.marks.push_back(std::move(m));
    }
  }
  return r;
}

EndedClaims PlanEndedClaims(const EndedMarks& marks, const std::string& toQueue) {
  EndedClaims r;
  r.toQueue = toQueue;
  for (const EndedMarks::Mark& m : marks.marks) {
    if (IsSetAside(m.path)) continue;
    std::vector<ArchiveEntry> lines;
    std::string body;
    std::string pending;
    if (!ParseMarker(m.text, lines, &body, &pending)) continue;
    DropWrittenLine(lines, pending);
    r.claims.push_back({m, body, !lines.empty()});
  }
  return r;
}

std::vector<ClaimedMark> ClaimPlanned(const EndedClaims& claims) {
  std::vector<ClaimedMark> out;
  for (const EndedClaims::Claim& c : claims.claims) {
    ClaimedMark r;
    const std::string& marker = c.mark.path;
    const std::string& to = c.mark.to;
    const std::string folder = files::FolderOf(marker);
    const std::string queueName = QueueNameOf(marker);
    // A stop between the writing of a page's mark and the removal of its
    // former file leaves that file beside the mark: its page in hand, or the
    // file under its queue name that holds the same bytes as the mark. It
    // goes, never to be sent (a new page of that name holds other bytes and
    // stays).
    const std::string inHand = files::Join(folder, std::string(kInHandPrefix) + queueName);
    if (files::Exists(inHand)) RemoveEndedFile(inHand, r.setAside);
    const std::string queued = files::Join(folder, queueName);
    if (files::Exists(queued)) {
      try {
        if (queuefiles::ReadWholeFile(queued) == c.body) RemoveEndedFile(queued, r.setAside);
      } catch (const vb::VbException&) {
        // Gone meanwhile, or not readable: not the leftover.
      }
    }
    // Its last line was written before a stop: the page has ended.
    if (!c.linesLeft) {
      RemoveEndedFile(marker, r.setAside);
      out.push_back(std::move(r));
      continue;
    }
    try {
      queuefiles::MakeFolderBelow(files::FolderOf(claims.toQueue), to);
    } catch (const vb::VbException& e) {
      r.result = ClaimedMark::kKept;
      r.why = e.error.text();
      out.push_back(std::move(r));
      continue;
    }
    // Under its queue name, or new digits where a page of that name is
    // there; moved by a rename that replaces nothing, or copied across file
    // systems (then removed here).
    std::string placed;
    std::string copyError;  // a copy that could not be written (a full disk)
    std::string tried;      // the mark's name there last tried
    const files::Placed e = queuefiles::PlaceUnderFreeName(marker, to, queueName, &placed, [&](const std::string& target) {
      const std::string ended = files::Join(to, std::string(kEndedPrefix) + queuefiles::FileNameOf(target));
      tried = ended;
      const files::Placed moved = files::RenameNoReplace(marker, ended);
      if (moved.naming() != files::Naming::kNotMade || (moved.refusal() != EXDEV && moved.refusal() != EPERM))
        return moved;
      try {
        const files::Placed written = files::WriteFileExclusive(ended, c.mark.text.data(), c.mark.text.size());
        switch (written.naming()) {
          case files::Naming::kMade:
            break;
          case files::Naming::kNotMade:
          case files::Naming::kNotKnown:
            return written;
        }
      } catch (const vb::VbException& ex) {
        copyError = ex.error.text();
        return files::Placed::NotMade(EIO);
      }
      files::SyncFolder(to);
      RemoveEndedFile(marker, r.setAside);
      return files::Placed::Made();
    });
    if (e.naming() == files::Naming::kNotKnown) {
      // Neither taken nor kept: a later pass finds it here or there.
      r.result = ClaimedMark::kNotKnown;
      r.placed = tried;
      r.why = e.doubt().description;
      out.push_back(std::move(r));
      continue;
    }
    if (e.naming() == files::Naming::kNotMade) {
      if (e.refusal() != ENOENT || files::Exists(marker)) {
        r.result = ClaimedMark::kKept;
        r.why = !copyError.empty() ? copyError : vb::ErrorFromErrno(e.refusal(), to).description;
      }
      out.push_back(std::move(r));
      continue;
    }
    r.result = ClaimedMark::kPlaced;
    r.placed = files::Join(to, std::string(kEndedPrefix) + queuefiles::FileNameOf(placed));
    out.push_back(std::move(r));
  }
  return out;
}

int TellClaimed(const EndedClaims& claims, const std::vector<ClaimedMark>& claimed, const char* tag) {
  int taken = 0;
  for (size_t i = 0; i < claims.claims.size() && i < claimed.size(); ++i) {
    const EndedClaims::Claim& c = claims.claims[i];
    const ClaimedMark& r = claimed[i];
    for (const ClaimedMark::SetAside& file : r.setAside) SetAsideQueueFile(file.path, file.why, tag, file.id);
    const std::string& marker = c.mark.path;
    const std::string from = files::FolderOf(marker);
    const std::string queueName = QueueNameOf(marker);
    if (r.result == ClaimedMark::kNotKnown) {
      gClaimsNotKnown[marker] = {r.placed, c.mark.text};
      queuefiles::TellPlacementNotKnown(marker, "the mark of the page " + queueName + " that has ended in " + from +
                                                    " went into " + c.mark.to,
                                        vb::VbError{0, r.why}, tag);
      continue;
    }
    gClaimsNotKnown.erase(marker);
    queuefiles::PlacementSettled(marker);
    if (r.result == ClaimedMark::kKept) {
      // A mark that cannot go over is held where it lies: its lines are
      // written from there all the same, never left in a folder that no
      // server may look at again.
      const std::string share = pageowner::FolderThatMayHang(marker);
      const bool held = share.empty() ? AdoptMarker(marker) : AdoptMarkerAsListed(marker, c.mark.text, share);
      const Written w = held ? WriteLinesOf(PageKey(marker)) : Written{};
      LogError("The page " + queueName + " that has ended in " + from + " cannot be taken into " + c.mark.to + " (" +
                   r.why + "); " +
                   (!held ? std::string("its mark is left there.")
                    : w.ended ? "its archive lines are written into " + w.archive + " from there."
                              : "its archive lines wait there until the archive can be written (" + w.error + ")."),
               tag, false);
      continue;
    }
    if (r.result != ClaimedMark::kPlaced) continue;
    std::vector<ArchiveEntry> lines;
    std::string body;
    std::string pending;
    ParseMarker(c.mark.text, lines, &body, &pending);
    std::string unknown = DropWrittenLine(lines, pending);
    // One of this server's own (a data folder moved) is held under its new
    // place.
    gEnded.erase(PageKey(marker));
    ForgetPageInHand(r.placed);
    const std::string key = PageKey(r.placed);
    gEnded[key] = EndedPage{r.placed, lines, true, std::move(unknown), {}};
    ++taken;
    const Written w = WriteLinesOf(key);
    if (w.ended)
      LogError("Queue file " + queueName + " had ended in " + from + " with " + std::to_string(lines.size()) +
                   " archive line(s) waiting: they are written into " + w.archive + ", and it is not sent again.",
               tag, false);
    else
      LogError("Queue file " + queueName + " had ended in " + from + " with " + std::to_string(lines.size()) +
                   " archive line(s) waiting: it is kept as " + r.placed + " and its lines wait until the archive "
                   "can be written (" + w.error + "); it is not sent again.",
               tag, false);
  }
  return taken;
}

int ClaimEndedPages(const std::string& fromQueue, const std::string& toQueue, const char* tag) {
  if (fromQueue.empty() || toQueue.empty() || SameFolderAsLearned(fromQueue, toQueue)) return 0;
  // This server's own ended pages are held before those it takes.
  ResumeUnarchivedEnds();
  const EndedClaims claims = PlanEndedClaims(ListEndedMarks(fromQueue, toQueue), toQueue);
  return TellClaimed(claims, ClaimPlanned(claims), tag);
}

}  // namespace orv

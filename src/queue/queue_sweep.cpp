#include "queue/queue_sweep.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alerts/alert_codes.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "queue/page_owner.h"
#include "queue/page_reports.h"
#include "queue/page_words.h"
#include "queue/pages_in_hand.h"
#include "queue/pccard.h"
#include "queue/queue_files.h"

namespace orv {

namespace {

// A queue file waiting in a folder that nothing serves: when it came there,
// by the runtime's steady clock (a wall clock may be set while it waits) and
// by the wall clock (kept on disk with the page's path).
struct Waiting {
  SteadyTimePoint since;
  TimePoint wallSince;
};
// By path; read from kWaitingFile at the first pass of a run.
std::map<std::string, Waiting> gUnservedSince;
bool gUnservedLoaded = false;
// The folders (by their names below the inbox) whose wait has been told: a
// folder's wait is logged when it begins and when it ends, once each, also
// across a restart (the folders of the pages read from kWaitingFile).
std::set<std::string> gWaitTold;
// Whether a pass of this run has handed out a notice yet: the first one that
// finds pages waiting tells the status line afresh.
bool gNoticeGiven = false;
// The notice last handed out; empty while no page waits unserved.
std::string gNoticeLine;
const StateReset kQueueSweepReset([] {
  gUnservedSince.clear();
  gUnservedLoaded = false;
  gWaitTold.clear();
  gNoticeGiven = false;
  gNoticeLine.clear();
});

std::string ProgramListPath(const char* name) {
  return gProgramFolder.empty() ? std::string() : files::Join(gProgramFolder, name);
}

}  // namespace

std::vector<std::vector<std::string>> ReadProgramList(const char* name, size_t fields) {
  return ReadListFile(ProgramListPath(name), fields);
}

void WriteProgramList(const char* name, const std::vector<std::vector<std::string>>& entries) {
  WriteListFile(ProgramListPath(name), entries);
}

std::vector<std::vector<std::string>> ReadListFile(const std::string& path, size_t fields) {
  std::vector<std::vector<std::string>> out;
  if (path.empty()) return out;
  std::string text;
  try {
    // Read as every record of the program folder is: a regular file only,
    // opened so that it cannot block, its size bounded.
    std::optional<std::string> read = files::ReadSmallFile(path, kListFileLimit);
    if (!read) return out;
    text = std::move(*read);
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID91");
    return out;
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> entry;
    size_t from = 0;
    while (entry.size() + 1 < fields) {
      const size_t tab = line.find('\t', from);
      if (tab == std::string::npos) break;
      entry.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    if (entry.size() + 1 < fields || from >= line.size()) continue;
    entry.push_back(line.substr(from));
    out.push_back(std::move(entry));
  }
  return out;
}

bool WriteListFile(const std::string& path, const std::vector<std::vector<std::string>>& entries) {
  if (path.empty()) return false;
  std::string text;
  for (const auto& entry : entries) {
    for (size_t i = 0; i < entry.size(); ++i) text += (i ? "\t" : "") + entry[i];
    text += "\n";
  }
  try {
    if (text.empty()) {
      if (files::Exists(path)) queuefiles::DeleteFileForce(path);
    } else {
      files::WriteFileAtomic(path, text);
    }
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID91");
    return false;
  }
  return true;
}

namespace {

// One line per waiting file: the wall clock's seconds since 1970 when it
// came, then its full path.
constexpr const char* kWaitingFile = "UnservedSince.txt";

long long Seconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// When the file at path came into its folder: the time its file was made
// there (never later than now; now when it cannot be examined), also when no
// pass found it for a while (the server busy or stopped).
TimePoint ArrivalOf(const std::string& path, TimePoint wallNow) {
  try {
    const TimePoint made{std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(queuefiles::DateCreated(path)))};
    return std::min(made, wallNow);
  } catch (const vb::VbException&) {
    return wallNow;
  }
}

// A wait that began at wall on the wall clock, on the steady clock. A time
// ahead of the clock (set back since) counts as now: the wait is never cut
// short by it.
Waiting WaitingSince(TimePoint wall, TimePoint wallNow, SteadyTimePoint now) {
  const auto waited = wall < wallNow ? std::chrono::duration_cast<SteadyClock::duration>(wallNow - wall)
                                     : SteadyClock::duration::zero();
  return Waiting{now - waited, std::min(wall, wallNow)};
}

// Waiting files of an earlier run, and the folders whose wait it told: a
// file that is no longer there is dropped at the pass, as any file taken
// meanwhile.
void LoadWaiting(const std::string& inbox) {
  const TimePoint wallNow = runtime().now();
  const SteadyTimePoint now = runtime().steadyNow();
  for (const auto& entry : ReadProgramList(kWaitingFile, 2)) {
    if (entry[0].empty() || !vb::IsNumeric(entry[0])) continue;
    const TimePoint wall{std::chrono::seconds(static_cast<long long>(vb::Val(entry[0])))};
    const std::string& file = entry[1];
    gUnservedSince[file] = WaitingSince(std::min(wall, ArrivalOf(file, wallNow)), wallNow, now);
    const size_t slash = file.rfind('/');
    if (file.size() > inbox.size() + 1 && file.compare(0, inbox.size() + 1, inbox + "/") == 0 &&
        slash > inbox.size())
      gWaitTold.insert(file.substr(inbox.size() + 1, slash - inbox.size() - 1));
  }
}

// Writes the waiting files when they changed. A file that cannot be written
// leaves the pages to fail in time in this run; only a restart would start
// their five minutes again.
void SaveWaiting(const std::map<std::string, Waiting>& waiting) {
  std::vector<std::vector<std::string>> entries;
  for (const auto& [file, w] : waiting) entries.push_back({std::to_string(Seconds(w.wallSince)), file});
  WriteProgramList(kWaitingFile, entries);
}

// The text of a failed page: the first line of a text file; a voice file
// (or one that cannot be read) has none.
std::string PageText(const std::string& path, const std::string& name) {
  if (vb::UCase(vb::Mid(name, 16, 3)) != ".NP") return {};
  try {
    return queuefiles::ReadFirstLine(path);
  } catch (const std::exception&) {
    return {};
  }
}

// By path: the identity of the file that was there when it was set aside;
// read from kSetAsideFile at the first use of a run.
std::map<std::string, FileIdentity> gSetAside;
bool gSetAsideLoaded = false;
const StateReset kSetAsideReset([] {
  gSetAside.clear();
  gSetAsideLoaded = false;
  SetAsideNoticeHook() = nullptr;
});

// The status line's notice of the files set aside, while any is: their
// names, and their paths as its tip.
void TellSetAside() {
  const auto& notice = SetAsideNoticeHook();
  if (!notice) return;
  std::string names, paths;
  for (const auto& [file, id] : gSetAside) {
    names += (names.empty() ? "" : ", ") + queuefiles::FileNameOf(file);
    paths += (paths.empty() ? "" : "\n") + file;
  }
  notice(gSetAside.empty() ? std::string()
                         : std::to_string(gSetAside.size()) +
                               " queue file(s) set aside, never taken again, wait to be removed by hand: " + names,
         paths);
}

// One line per file set aside: its device, inode and modification time
// (seconds since 1970), then its full path.
constexpr const char* kSetAsideFile = "SetAside.txt";

// Forgets the files removed by hand (or replaced by a new file) since they
// were set aside; true when any was. A file in a folder that may not answer
// is not looked at here: it is forgotten once IsSetAside, asked of it, finds
// it gone or replaced.
bool ForgetGoneSetAside() {
  return std::erase_if(gSetAside, [](const auto& entry) {
           return pageowner::FolderThatMayHang(entry.first).empty() && IdentityOfFile(entry.first) != entry.second;
         }) > 0;
}

// A list that cannot be written keeps the files set aside in this run.
void SaveSetAside() {
  ForgetGoneSetAside();
  std::vector<std::vector<std::string>> entries;
  for (const auto& [file, id] : gSetAside)
    entries.push_back({std::to_string(id.dev), std::to_string(id.ino), std::to_string(id.mtime), file});
  WriteProgramList(kSetAsideFile, entries);
  TellSetAside();
}

}  // namespace

void LoadSetAside() {
  if (gSetAsideLoaded) return;
  gSetAsideLoaded = true;
  for (const auto& entry : ReadProgramList(kSetAsideFile, 4)) {
    try {
      gSetAside[entry[3]] = FileIdentity{std::stoull(entry[0]), std::stoull(entry[1]), std::stoll(entry[2])};
    } catch (const std::exception&) {
      continue;  // a damaged line: that file is taken again
    }
  }
  // Once a run, so that the list never keeps a file that is gone.
  if (ForgetGoneSetAside()) SaveSetAside();
  else TellSetAside();
}

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_mtim.tv_sec)};
}

int32_t DeviceNumberOfQueueName(const std::string& name) {
  int32_t v = 0;
  for (size_t i = 0; i < name.size() && i < 4; ++i) {
    if (name[i] < '0' || name[i] > '9') break;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

std::function<void(const std::string& text, const std::string& tip)>& SetAsideNoticeHook() {
  static std::function<void(const std::string& text, const std::string& tip)> hook;
  return hook;
}

bool IsSetAside(const std::string& path) {
  LoadSetAside();
  if (gSetAside.count(path) == 0) return false;
  std::optional<FileIdentity> now;
  const std::string share = pageowner::FolderThatMayHang(path);
  if (share.empty()) {
    now = IdentityOfFile(path);
  } else {
    // The folder may not answer: it is looked at as folder work, and a file
    // whose folder does not answer stays set aside (none is taken on a guess).
    const std::optional<std::optional<FileIdentity>> seen =
        FolderWork<std::optional<FileIdentity>>(share, {"a look at the file set aside " + path, true},
                                                [path] { return IdentityOfFile(path); });
    if (!seen) return true;
    now = *seen;
  }
  // The wait for the folder may have let another pass change the list.
  const auto it = gSetAside.find(path);
  if (it == gSetAside.end()) return false;
  if (now == it->second) return true;
  // Removed by hand (or replaced by a new file): forgotten.
  gSetAside.erase(it);
  SaveSetAside();
  return false;
}

void SetAsideQueueFile(const std::string& path, const std::string& why, const char* tag) {
  SetAsideQueueFile(path, why, tag, IdentityOfFile(path));
}

void SetAsideQueueFile(const std::string& path, const std::string& why, const char* tag,
                       const std::optional<FileIdentity>& id) {
  LoadSetAside();
  if (!id) return;  // gone meanwhile: nothing is left to take again
  auto [it, added] = gSetAside.try_emplace(path, *id);
  if (!added && it->second == *id) return;  // told already
  it->second = *id;
  SaveSetAside();
  const std::string text = "Queue file " + queuefiles::FileNameOf(path) + " " + why +
                           ": it is set aside and never taken again; remove it from " +
                           path.substr(0, path.size() - queuefiles::FileNameOf(path).size() - 1) + " by hand.";
  LogError(text, tag, false);
  if (pcCardHooks().reportStatus) pcCardHooks().reportStatus(text);
}

bool RemoveEndedQueueFile(const std::string& path, const char* tag) {
  try {
    queuefiles::DeleteFileForce(path);
    return true;
  } catch (const vb::VbException& ex) {
    if (!IdentityOfFile(path)) return true;  // gone all the same
    SetAsideQueueFile(path, "has ended but cannot be removed (" + ex.error.text() + ")", tag);
    return false;
  }
}

void FailQueueFile(const std::string& path, FailureReason reason, const std::string& why, const char* tag, int port) {
  if (!files::Exists(path) || IsSetAside(path)) return;
  const std::string name = QueueNameOf(path);
  std::string text = PageText(path, name);
  // A page of the e-mail folder is a mail, whatever its device is now (one
  // deleted meanwhile has no type left to tell it).
  const std::string inbox = queuefiles::InboxFolder();
  const std::string folder = files::FolderOf(path);
  if (!inbox.empty() && !text.empty() && files::FolderKey(files::FolderOf(folder)) == files::FolderKey(inbox) &&
      vb::EqualsNoCase(queuefiles::FileNameOf(folder), "Email"))
    text = DescribeEmailPage(text);
  // In hand until its end is recorded: the file goes once its archive line
  // is written.
  const std::optional<std::string> held = TakePageInHand(path, tag);
  if (!held) return;  // taken meanwhile, or renamed to wait under a free name
  ReportFailedPage(*held, DeviceNumberOfQueueName(name), text, reason, why, tag, nullptr, port);
}

std::vector<std::string> ServiceFolderNames() { return ServiceFolderNames(queuefiles::InboxFolder()); }

std::vector<std::string> ServiceFolderNames(const std::string& inbox) {
  std::vector<std::string> out;
  for (int card = 1; card <= 4; ++card) out.push_back("PCCardTX/TX" + std::to_string(card));
  for (const char* f : {"Widearea", "Leased", "TNPP", "AudioOut", "PABXOut", "Email"}) out.emplace_back(f);
  if (!inbox.empty()) {
    // Listed through the folder gate: an inbox that does not answer gives no
    // port folder.
    const std::string serial = files::Join(inbox, "SerialOut");
    const std::vector<std::string> ports = FolderGatedOr(serial, std::vector<std::string>(), [serial] {
      std::vector<std::string> found;
      std::error_code ec;
      for (std::filesystem::directory_iterator it(serial, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string port = it->path().filename().string();
        if (it->is_directory(ec) && vb::UCase(vb::Left(port, 3)) == "COM") found.push_back("SerialOut/" + port);
      }
      return found;
    });
    out.insert(out.end(), ports.begin(), ports.end());
  }
  return out;
}

std::string SilentEquipmentWhy(const std::string& who) {
  return who + " did not answer for " + std::to_string(kUnservedGrace.count() / 60) + " minutes";
}

SteadyTimePoint ArrivalOfPage(const std::string& path) {
  const SteadyTimePoint now = runtime().steadyNow();
  const TimePoint wallNow = runtime().now();
  // A page in hand is there under the path its output holds it by.
  return WaitingSince(ArrivalOf(HeldPathOf(path).value_or(path), wallNow), wallNow, now).since;
}

void SweepUnservedFolders(const std::function<bool(const std::string& folder)>& served,
                          const std::function<void(const UnservedNotice& notice)>& notice,
                          const std::function<std::optional<SilentEquipment>(const std::string& folder)>& silence,
                          const std::function<UnservedCause(const std::string& folder)>& unservedWhy) {
  // The files set aside that were removed by hand are forgotten, and the
  // status line's notice of them ends with the last.
  LoadSetAside();
  if (ForgetGoneSetAside()) SaveSetAside();
  const std::string inbox = queuefiles::InboxFolder();
  if (inbox.empty()) return;
  if (!gUnservedLoaded) {
    gUnservedLoaded = true;
    LoadWaiting(inbox);
  }
  const SteadyTimePoint now = runtime().steadyNow();
  const TimePoint wallNow = runtime().now();
  std::map<std::string, Waiting> seen;
  // Of every folder that holds waiting pages: its name, how many, when its
  // first one fails.
  struct Folder {
    std::string name;     // below the data folder ("MsgQueue/TNPP")
    std::string service;  // below the queue folder ("TNPP")
    int waiting = 0;
    SteadyTimePoint first;  // when its first page fails, less kUnservedGrace
    std::string who;        // its silent equipment; empty for a folder nothing serves
    std::string Text(TimePoint failsAt) const {
      return who.empty() ? UnservedFolderText(name, waiting, failsAt) : SilentFolderText(name, who, waiting, failsAt);
    }
  };
  std::vector<Folder> folders;
  bool anyBegan = false;
  std::set<std::string> waitingNow;
  for (const std::string& folderName : ServiceFolderNames()) {
    // A folder served by equipment that does not answer holds its pages as
    // one that nothing serves, from the start of the silence.
    std::optional<SilentEquipment> silent;
    if (served(folderName) && !(silence && (silent = silence(folderName)))) continue;
    const std::string folder = files::Join(inbox, folderName);
    Folder f{files::Join(queuefiles::FileNameOf(inbox), folderName), folderName, 0, now, silent ? silent->who : ""};
    // Its pages: a name claimed whose file has not come is none, and is
    // never counted nor failed.
    for (const std::string& name : queuefiles::ListPages(folder, wallNow)) {
      const std::string path = files::Join(folder, name);
      // A file set aside has ended already.
      if (!queuefiles::HasQueueKind(QueueNameOf(name)) || IsSetAside(path)) continue;
      // A page waits when no output holds it, and also in hand when its
      // hand-out failed.
      if (!AwaitsHandOut(path) && !WaitsToBeTaken(folder, name)) {
        // The page an output holds for silent equipment counts as waiting for
        // it too, though its output, not the sweep, ends it.
        // A page whose archive lines wait has ended already.
        if (silent && IsPageInHandName(name) && !IsEndedPage(path)) {
          const Waiting w = WaitingSince(ArrivalOf(path, wallNow), wallNow, now);
          ++f.waiting;
          f.first = std::min(f.first, std::max(w.since, silent->since));
        }
        continue;
      }
      auto it = gUnservedSince.find(path);
      const Waiting w = it == gUnservedSince.end() ? WaitingSince(ArrivalOf(path, wallNow), wallNow, now) : it->second;
      const SteadyTimePoint from = silent ? std::max(w.since, silent->since) : w.since;
      if (now - from < kUnservedGrace) {
        seen[path] = w;
        ++f.waiting;
        f.first = std::min(f.first, from);
        continue;
      }
      if (silent) {
        FailQueueFile(path, FailureReason::kNoConnect, SilentEquipmentWhy(silent->who), "ID91");
      } else {
        const UnservedCause cause = unservedWhy ? unservedWhy(folderName) : UnservedCause{};
        FailQueueFile(path, FailureReason::kTxNA,
                      cause.why.empty() ? "nothing serves the folder " + folderName : cause.why, "ID91", cause.port);
      }
    }
    if (f.waiting == 0) continue;
    folders.push_back(f);
    waitingNow.insert(folderName);
    if (gWaitTold.count(folderName)) continue;
    anyBegan = true;
    // Said at once, not when the grace is over: the operator may still bring
    // the card, port or line back in time.
    LogError(f.Text(wallNow + std::chrono::duration_cast<Clock::duration>(f.first + kUnservedGrace - now)), "ID91",
             false);
  }
  for (const std::string& folderName : gWaitTold)
    if (!waitingNow.count(folderName))
      LogError("No page waits unserved in " + files::Join(queuefiles::FileNameOf(inbox), folderName) + " any longer.",
               "ID91", false);
  gWaitTold.swap(waitingNow);
  // Files taken meanwhile, and folders served again, start afresh.
  const bool changed = seen.size() != gUnservedSince.size() ||
                       !std::equal(seen.begin(), seen.end(), gUnservedSince.begin(), [](const auto& a, const auto& b) {
                         return a.first == b.first && a.second.wallSince == b.second.wallSince;
                       });
  gUnservedSince.swap(seen);
  if (changed) SaveWaiting(gUnservedSince);

  // The status line: the folder whose page fails first leads.
  UnservedNotice n;
  n.arrived = anyBegan || (!gNoticeGiven && !folders.empty());
  std::stable_sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) { return a.first < b.first; });
  int total = 0;
  for (const Folder& f : folders) {
    total += f.waiting;
    const TimePoint failsAt =
        wallNow + std::chrono::duration_cast<Clock::duration>(f.first + kUnservedGrace - now);
    if (!n.whole.empty()) n.whole += "\n";
    n.whole += f.Text(failsAt);
  }
  if (!folders.empty()) {
    const TimePoint failsAt =
        wallNow + std::chrono::duration_cast<Clock::duration>(folders.front().first + kUnservedGrace - now);
    // Short enough to stand whole on the main window's status line with the
    // longest folder name and large counts; the tooltip has the whole text.
    n.line = folders.front().service;
    if (folders.size() > 1) n.line += " and " + std::to_string(folders.size() - 1) + " more";
    const Folder& lead = folders.front();
    n.line += ": " + std::to_string(total) +
              (lead.who.empty() ? " page(s) unserved, first fails (TX N/A) at "
                                : " page(s) wait, no answer from " + lead.who + ", first fails (No Connect) at ") +
              vb::FormatDate(vb::LocalParts(failsAt), "hh:nn:ss");
  }
  if (n.line == gNoticeLine && !n.arrived) return;
  gNoticeLine = n.line;
  gNoticeGiven = true;
  if (notice) notice(n);
}

std::string UnservedFolderText(const std::string& folder, int waiting, TimePoint failsAt) {
  return std::to_string(waiting) + " page(s) wait in " + folder +
         ", which no transmitter, port or line serves now: unless it is served again, each is archived as failed "
         "(TX N/A) " + std::to_string(kUnservedGrace.count() / 60) +
         " minutes after it came, the first at " + vb::FormatDate(vb::LocalParts(failsAt), "hh:nn:ss") + ".";
}

std::string SilentFolderText(const std::string& folder, const std::string& who, int waiting, TimePoint failsAt) {
  return std::to_string(waiting) + " page(s) wait in " + folder + " for " + who +
         ", which does not answer: unless it answers again, each is archived as failed (No Connect) once it has "
         "waited " + std::to_string(kUnservedGrace.count() / 60) +
         " minutes and the silence has lasted as long, the first at " +
         vb::FormatDate(vb::LocalParts(failsAt), "hh:nn:ss") + ".";
}

}  // namespace orv

#include "queue/whole_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <set>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"

namespace orv::queuefiles {

namespace {

// Whether two folders lie on one file system (a page placed by a link, not
// a copy).
bool OnOneFileSystem(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A text file another program is still writing into the inbox: a copy would
// lose its later bytes (a link keeps them). Each such file is waited for,
// serving the message loop, as long as a half-written file is left alone
// anyway; nothing of the move is placed yet.
void WaitForHalfWrittenInbox(const std::string& inbox) {
  auto young = [&] {
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : files::ListFiles(inbox))
      if (HasQueueKind(name) && Tail(name).substr(0, 3) == ".NP" && IsYoungHalfWritten(files::Join(inbox, name), now))
        return true;
    return false;
  };
  const SteadyTimePoint end = runtime().steadyNow() + kHalfWrittenAge;
  while (young() && runtime().steadyNow() < end) runtime().waitEvents(50);
}

// The record of the moves a stop may cut short, in the program folder: one
// entry a line, its fields separated by tabs: "Move", the former queue
// folder and the new one; then "Placed", a page's path in the former folder
// and the path a copy of it is placed at in the new one (written before the
// copy is made: a line whose copy is not there, or is another page, is
// passed over).
constexpr const char* kMoveRecord = "DataFolderMove.txt";
constexpr const char* kMoveEntry = "Move";
constexpr const char* kPlacedEntry = "Placed";

std::string MoveRecordPath() { return gProgramFolder.empty() ? std::string() : files::Join(gProgramFolder, kMoveRecord); }

// Whether the files at a and b are one page: one file (a second link), or
// the same bytes.
bool SamePage(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
    return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_size != sb.st_size) return false;
  try {
    return ReadWholeFile(a) == ReadWholeFile(b);
  } catch (const vb::VbException&) {
    return false;  // unread, it is no known copy
  }
}

// The words of a failure to write: the cause first, as the user reads it.
std::string WriteFailure(const vb::VbError& e) {
  if (e.number == 61) return "the disk is full (" + e.text() + ")";
  if (e.number == 75) return "it cannot be written (" + e.text() + ")";
  return e.text();
}

}  // namespace

WholePagesMove::WholePagesMove(std::string fromQueue, std::string toQueue, const char* tag,
                               const std::function<bool(const std::string& held)>& handedBack)
    : fromQueue_(std::move(fromQueue)), toQueue_(std::move(toQueue)), tag_(tag) {
  if (fromQueue_.empty() || toQueue_.empty() || files::SameFolder(fromQueue_, toQueue_)) return;
  if (!OnOneFileSystem(fromQueue_, files::FolderOf(toQueue_))) WaitForHalfWrittenInbox(fromQueue_);
  Add(fromQueue_, toQueue_, true, handedBack);
  for (const std::string& service : ServiceFolderNames(fromQueue_))
    Add(files::ResolvePathNoCase(fromQueue_, service), files::ResolvePathNoCase(toQueue_, service), false,
        handedBack);
}

WholePagesMove::~WholePagesMove() {
  if (open_) Undo();
  if (record_ >= 0) ::close(record_);
}

bool WholePagesMove::Record() {
  const std::string path = MoveRecordPath();
  failure_.clear();
  if (path.empty()) return true;  // no program folder: nothing to record in
  for (auto& entry : ReadListFile(path, 3))
    if (entry[0] == kMoveEntry) earlier_.push_back(entry);
  std::vector<std::vector<std::string>> entries = earlier_;
  entries.push_back({kMoveEntry, fromQueue_, toQueue_});
  if (WriteListFile(path, entries)) record_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (record_ >= 0) return true;
  failure_ = "The record of the move, " + path + ", cannot be written.";
  WriteListFile(path, earlier_);
  return false;
}

void WholePagesMove::EndRecord(bool keep) {
  if (record_ < 0) return;
  ::close(record_);
  record_ = -1;
  std::vector<std::vector<std::string>> entries = earlier_;
  if (keep) entries.push_back({kMoveEntry, fromQueue_, toQueue_});
  WriteListFile(MoveRecordPath(), entries);
}

void WholePagesMove::Add(const std::string& fromFolder, const std::string& toFolder, bool inbox,
                         const std::function<bool(const std::string& held)>& handedBack) {
  // Held by an output of this server: it goes only when that output gives it
  // back before the move ends.
  auto held = [&](const std::string& path) {
    const bool keeps = IsPageInHand(path) && !(handedBack && handedBack(path));
    if (keeps) ++keptInHand_;
    return keeps;
  };
  int error = 0;
  const std::vector<std::string> names = files::ListFiles(fromFolder, &error);
  if (error != 0) {
    unreachable_.push_back(fromFolder + " (" + vb::ErrorFromErrno(error, fromFolder).description + ")");
    return;
  }
  if (inbox) {
    // The inbox's queue files as its passes see them; an entry that is not a
    // regular file is logged there and never taken.
    for (const std::string& name : ListInbox(fromFolder, tag_)) {
      const std::string path = files::Join(fromFolder, name);
      if (!IsSetAside(path) && WaitsToBeTaken(fromFolder, name))
        pages_.push_back({path, toFolder, name, true, false, false, {}});
    }
    return;
  }
  for (const std::string& name : names) {
    const std::string path = files::Join(fromFolder, name);
    switch (KindOfServicePage(fromFolder, name, held)) {
      // A page its output gives back counts as the copy it will be again.
      case ServicePageKind::kInHand:
        pages_.push_back({path, toFolder, QueueNameOf(name), false, !IsPageInHand(path), IsPageInHand(path), {}});
        break;
      case ServicePageKind::kWaiting: pages_.push_back({path, toFolder, name, false, false, IsPageInHand(path), {}}); break;
      case ServicePageKind::kNone: break;
    }
  }
}

std::vector<std::string> WholePagesMove::TargetFolders() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const Page& p : pages_)
    if (seen.insert(files::FolderKey(p.folder)).second) out.push_back(p.folder);
  return out;
}

bool WholePagesMove::Place() {
  failure_.clear();
  open_ = true;
  std::set<std::string> synced;
  for (Page& page : pages_) {
    // The folder, made level by level below the data folder when missing.
    try {
      const std::string root = files::FolderOf(toQueue_);
      std::vector<std::string> missing;
      for (std::string f = page.folder; f.size() > root.size() && !files::IsDirectory(f); f = files::FolderOf(f))
        missing.insert(missing.begin(), f);
      MakeFolderBelow(root, page.folder);
      made_.insert(made_.end(), missing.begin(), missing.end());
    } catch (const vb::VbException& e) {
      failure_ = "The folder " + page.folder + " cannot be made for queue file " + page.name + " of " +
                 files::FolderOf(page.from) + ": " + WriteFailure(e.error) + ".";
      Undo();
      return false;
    }
    std::optional<vb::VbError> copyError;
    const int e = PlaceUnderFreeName(page.from, page.folder, page.name, &page.placed, [&](const std::string& to) {
      // Recorded before it is made: a stop from here on leaves no copy a
      // start does not know of.
      if (record_ >= 0) {
        const std::string line = std::string(kPlacedEntry) + "\t" + page.from + "\t" + to + "\n";
        if (::write(record_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return EIO;
      }
      // A second name of the same file within one file system: the page's
      // bytes and times as they are, and no room needed.
      if (::link(page.from.c_str(), to.c_str()) == 0) return 0;
      const int refused = errno;
      if (refused == EEXIST || refused == ENOENT) return refused;
      if (refused != EXDEV && refused != EPERM && refused != EMLINK && refused != ENOSYS && refused != EOPNOTSUPP)
        return refused;
      // Across file systems (or where the file may not be linked): a copy,
      // written under a hidden name and linked to its name only while that
      // is free.
      try {
        const std::string bytes = ReadWholeFile(page.from);
        return files::WriteFileExclusive(to, bytes.data(), bytes.size()) ? 0 : EEXIST;
      } catch (const vb::VbException& ex) {
        copyError = ex.error;
        return -1;
      }
    });
    if (e == ENOENT && !files::Exists(page.from)) {
      page.placed.clear();  // taken away by another program meanwhile
      continue;
    }
    if (e != 0) {
      page.placed.clear();
      vb::VbError why = copyError ? *copyError
                        : e == EEXIST ? vb::VbError{58, "No free queue file name in " + page.folder}
                                      : vb::ErrorFromErrno(e, files::Join(page.folder, page.name));
      failure_ = "Queue file " + page.name + " of " + files::FolderOf(page.from) + " cannot be placed into " +
                 page.folder + ": " + WriteFailure(why) + ".";
      Undo();
      return false;
    }
    synced.insert(page.folder);
    if (MoveStepHook()) MoveStepHook()("placed");
  }
  // The copies are on disk before any source goes, and so is their record.
  for (const std::string& folder : synced) files::SyncFolder(folder);
  if (record_ >= 0) ::fdatasync(record_);
  return true;
}

void WholePagesMove::DropEndedInHand() {
  std::set<std::string> folders;
  for (Page& page : pages_) {
    if (!page.held || page.placed.empty() || !IsPageInHandName(FileNameOf(page.from))) continue;
    if (files::Exists(page.from) || files::Exists(files::Join(files::FolderOf(page.from), page.name))) continue;
    ::unlink(page.placed.c_str());
    folders.insert(page.folder);
    page.placed.clear();
  }
  for (const std::string& folder : folders) files::SyncFolder(folder);
}

void WholePagesMove::Undo() {
  std::set<std::string> folders;
  for (Page& page : pages_) {
    if (page.placed.empty()) continue;
    ::unlink(page.placed.c_str());
    folders.insert(page.folder);
    page.placed.clear();
  }
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
  for (const std::string& folder : folders) files::SyncFolder(folder);
  made_.clear();
  open_ = false;
  EndRecord(false);
}

PagesMove WholePagesMove::Finish() {
  if (MoveStepHook()) MoveStepHook()("finish");
  PagesMove r;
  r.unreachable = unreachable_;
  open_ = false;
  // The pages that ended there go over with their archive lines, never as
  // pages to send.
  r.ended = ClaimEndedPages(fromQueue_, toQueue_, tag_);
  for (const Page& page : pages_) {
    if (page.placed.empty()) continue;
    if (page.inbox) ++r.inbox.moved;
    else if (page.inHand) ++r.inHand;
    else ++r.waiting;
    if (FileNameOf(page.placed) != page.name)
      LogError("Queue file " + page.name + " of " + files::FolderOf(page.from) + " is moved into " + page.folder +
                   " as " + FileNameOf(page.placed) + ": a page of its name is there already.",
               tag_, false);
    // A page its output gave back after Place waits under its queue name.
    const std::string from = IsPageInHandName(FileNameOf(page.from)) && !files::Exists(page.from)
                                 ? files::Join(files::FolderOf(page.from), page.name)
                                 : page.from;
    ForgetPageInHand(from);
    try {
      DeleteFileForce(from);
    } catch (const vb::VbException& e) {
      // The copy is the page now: the source is never taken again.
      if (files::Exists(from))
        SetAsideQueueFile(from,
                          "has gone over into " + page.folder + " as " + FileNameOf(page.placed) +
                              ", but cannot be removed here (" + e.error.text() + ")",
                          tag_);
    }
  }
  r.inbox.held = r.inbox.moved > 0;
  // Pages the outputs keep end in the former folder; a stop before then
  // leaves them to the next start.
  EndRecord(keptInHand_ > 0 || !unreachable_.empty());
  return r;
}

std::function<void(const char* step)>& MoveStepHook() {
  static std::function<void(const char* step)> hook;
  return hook;
}

void FinishRecordedMoves(const std::string& queue, const char* tag) {
  const std::string path = MoveRecordPath();
  if (path.empty() || queue.empty() || !files::Exists(path)) return;
  struct Recorded {
    std::string from, to;
    std::vector<std::pair<std::string, std::string>> placed;
  };
  std::vector<Recorded> moves;
  for (const auto& entry : ReadListFile(path, 3)) {
    if (entry[0] == kMoveEntry) moves.push_back({entry[1], entry[2], {}});
    else if (entry[0] == kPlacedEntry && !moves.empty()) moves.back().placed.emplace_back(entry[1], entry[2]);
  }
  std::vector<std::vector<std::string>> kept;
  std::vector<std::string> told;
  bool failed = false;
  for (const Recorded& m : moves) {
    if (files::SameFolder(m.from, queue)) {
      // Cut short before the settings named the new folder: the pages are
      // served here still, and no copy of them stays in the new one.
      int removed = 0;
      std::set<std::string> folders;
      for (const auto& [from, to] : m.placed)
        if (files::Exists(to) && SamePage(from, to) && ::unlink(to.c_str()) == 0) {
          ++removed;
          folders.insert(files::FolderOf(to));
        }
      for (const std::string& folder : folders) files::SyncFolder(folder);
      if (removed > 0)
        told.push_back("the change to " + m.to + " was cut short before it applied: the " + std::to_string(removed) +
                       " copies it had placed there are removed, the pages stay in " + m.from);
      continue;
    }
    // Applied: what was placed goes from the former folder (under its name
    // in hand, or its queue name once given back) ...
    int twice = 0;
    for (const auto& [from, to] : m.placed) {
      if (!files::Exists(to)) continue;
      for (const std::string& source : {from, files::Join(files::FolderOf(from), QueueNameOf(from))}) {
        if (!SamePage(source, to)) continue;
        try {
          DeleteFileForce(source);
          ++twice;
        } catch (const vb::VbException& e) {
          SetAsideQueueFile(source, "has gone over into " + files::FolderOf(to) + ", but cannot be removed here (" +
                                        e.error.text() + ")", tag);
        }
        break;
      }
    }
    // ... and what is left there is placed now, its ended pages claimed.
    WholePagesMove rest(m.from, queue, tag);
    if (!rest.Place()) {
      failed = true;
      kept.push_back({kMoveEntry, m.from, m.to});
      told.push_back("the pages left in " + m.from + " cannot all be placed (" + rest.Failure() +
                     "); they are tried again at the next start");
      continue;
    }
    const PagesMove done = rest.Finish();
    if (!done.unreachable.empty()) {
      failed = true;
      kept.push_back({kMoveEntry, m.from, m.to});
    }
    if (twice > 0 || done.inbox.moved + done.waiting + done.inHand + done.ended > 0 || !done.unreachable.empty())
      told.push_back(done.Counts() + " of the former " + m.from + " moved into " + queue + "; " +
                     std::to_string(twice) + " it had placed there before the stop removed from " + m.from);
  }
  WriteListFile(path, kept);
  if (!told.empty()) {
    std::string text = "Data folder change finished at the start: ";
    for (size_t i = 0; i < told.size(); ++i) text += (i ? "; " : "") + told[i];
    LogError(text + ".", tag, failed);
  }
}

}  // namespace orv::queuefiles

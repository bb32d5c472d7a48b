#include "queue/whole_move.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <set>

#include "core/files.h"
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
  if (fromQueue_.empty() || toQueue_.empty() || files::FolderKey(fromQueue_) == files::FolderKey(toQueue_)) return;
  if (!OnOneFileSystem(fromQueue_, files::FolderOf(toQueue_))) WaitForHalfWrittenInbox(fromQueue_);
  Add(fromQueue_, toQueue_, true, handedBack);
  for (const std::string& service : ServiceFolderNames(fromQueue_))
    Add(files::ResolvePathNoCase(fromQueue_, service), files::ResolvePathNoCase(toQueue_, service), false,
        handedBack);
}

WholePagesMove::~WholePagesMove() {
  if (open_) Undo();
}

void WholePagesMove::Add(const std::string& fromFolder, const std::string& toFolder, bool inbox,
                         const std::function<bool(const std::string& held)>& handedBack) {
  // Held by an output of this server: it goes only when that output gives it
  // back before the move ends.
  auto held = [&](const std::string& path) { return IsPageInHand(path) && !(handedBack && handedBack(path)); };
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
      if (!IsSetAside(path) && WaitsToBeTaken(fromFolder, name)) pages_.push_back({path, toFolder, name, true, false, {}});
    }
    return;
  }
  for (const std::string& name : names) {
    const std::string path = files::Join(fromFolder, name);
    switch (KindOfServicePage(fromFolder, name, held)) {
      // A page its output gives back counts as the copy it will be again.
      case ServicePageKind::kInHand:
        pages_.push_back({path, toFolder, QueueNameOf(name), false, !IsPageInHand(path), {}});
        break;
      case ServicePageKind::kWaiting: pages_.push_back({path, toFolder, name, false, false, {}}); break;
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
  }
  // The copies are on disk before any source goes.
  for (const std::string& folder : synced) files::SyncFolder(folder);
  return true;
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
}

PagesMove WholePagesMove::Finish() {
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
  return r;
}

}  // namespace orv::queuefiles

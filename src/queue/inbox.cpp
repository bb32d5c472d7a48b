#include "queue/inbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "core/files.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"

namespace orv::queuefiles {

namespace {

constexpr const char* kQueuePatterns[] = {"*.NP*", "*.VO*", "*.WA*"};
// Files moved between two yields of MoveInbox.
constexpr size_t kFilesPerYield = 100;

// What has been logged once, per folder: a key is logged again only after a
// call that no longer found it.
class LoggedOnce {
 public:
  // Starts a call on folder.
  void Begin(const std::string& folder) {
    folder_ = folder;
    seen_.clear();
  }
  // True when key was not logged at the last call on the folder.
  bool First(const std::string& key) {
    seen_.insert(key);
    return !logged_[folder_].count(key);
  }
  // Ends the call: what it did not find is forgotten.
  void End() {
    if (seen_.empty())
      logged_.erase(folder_);
    else
      logged_[folder_] = seen_;
  }
  void Clear() { logged_.clear(); }

 private:
  std::map<std::string, std::set<std::string>> logged_;
  std::string folder_;
  std::set<std::string> seen_;
};

LoggedOnce gOddEntries;
LoggedOnce gMoveFailures;
size_t gMovedSinceYield = 0;  // files moved since the message loop was served
const StateReset kInboxReset([] {
  gOddEntries.Clear();
  gMoveFailures.Clear();
  gMovedSinceYield = 0;
});

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an entry of unknown kind";
}

// The kind of an entry that is not a regular file; empty for a regular file
// (or one gone since the listing).
std::string OddKind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  if (!S_ISLNK(st.st_mode)) return KindOf(st.st_mode);
  if (::stat(path.c_str(), &st) == 0) return std::string("a symbolic link to ") + KindOf(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return "a dangling symbolic link";
  if (errno == ELOOP) return "a symbolic link that loops";
  return "a symbolic link to a target that cannot be examined";
}

// What became of one file: moved, gone meanwhile, or its name taken there.
enum class MoveResult { kMoved, kGone, kTaken };

// Counts a file moved and serves the message loop after every hundred: one
// count (gMovedSinceYield) across every folder of a move, so that a move of
// many folders yields as often as one of a single large folder.
void CountAndYield() {
  if (++gMovedSinceYield < kFilesPerYield) return;
  gMovedSinceYield = 0;
  // A take-over of thousands of pages keeps the ports and the clock served.
  runtime().pumpEvents();
}

// Copies the file at from to to, then removes it at from. Once the copy is
// there it is the page: a source that cannot be removed (an immutable file, a
// file of another owner in a sticky folder) is set aside (told once under
// tag), so that no later pass moves or sends it again.
MoveResult CopyAcross(const std::string& from, const std::string& to, const char* tag) {
  const std::string name = FileNameOf(to);
  // A writer of another program may still be at a text file: a rename
  // would carry its later bytes along, a copy would lose them. It is waited
  // for as long as a half-written file is left alone anyway, and then taken
  // as it stands, never left behind in a folder that nothing may serve.
  if (HasQueueKind(name) && Tail(name).substr(0, 3) == ".NP" &&
      IsYoungHalfWritten(from, std::chrono::system_clock::now())) {
    const SteadyTimePoint end = runtime().steadyNow() + kHalfWrittenAge;
    while (IsYoungHalfWritten(from, std::chrono::system_clock::now()) && runtime().steadyNow() < end)
      runtime().waitEvents(50);
    if (IsYoungHalfWritten(from, std::chrono::system_clock::now()))
      LogError("Queue file " + name + " of " + files::FolderOf(from) + " was still being written " +
                   std::to_string(kHalfWrittenAge.count()) + " seconds on; it goes into " + files::FolderOf(to) +
                   " as it stands.",
               tag, false);
  }
  std::string bytes;
  try {
    bytes = ReadWholeFile(from);
  } catch (const vb::VbException& e) {
    if (e.error.number == 53) return MoveResult::kGone;
    throw;
  }
  // Written under a hidden name and linked to its name only while that is
  // free; a name taken meanwhile is tried again by the caller.
  if (!files::WriteFileExclusive(to, bytes.data(), bytes.size())) return MoveResult::kTaken;
  // The copy is on disk before the source file goes.
  files::SyncFolder(files::FolderOf(to));
  try {
    DeleteFileForce(from);
  } catch (const vb::VbException& e) {
    if (files::Exists(from))
      SetAsideQueueFile(from, "has gone over into " + files::FolderOf(to) + " as " + name +
                                  ", but cannot be removed here (" + e.error.text() + ")",
                        tag);
  }
  return MoveResult::kMoved;
}

// Moves the file at from into toFolder under the queue name name, or under
// new digits where that is not free there (logged under tag); never over
// another file.
MoveResult MoveOne(const std::string& from, const std::string& toFolder, const std::string& name, const char* tag) {
  MoveResult result = MoveResult::kMoved;
  std::string placed;
  const int e = PlaceUnderFreeName(from, toFolder, name, &placed, [&](const std::string& to) {
    result = MoveResult::kMoved;
    const int refused = files::RenameNoReplace(from, to);
    // Another file system, one that cannot rename without replacing, or a
    // file that may not be renamed: copied.
    if (refused != EXDEV && refused != EINVAL && refused != ENOSYS && refused != EPERM) return refused;
    result = CopyAcross(from, to, tag);
    return result == MoveResult::kTaken ? EEXIST : 0;
  });
  if (e == ENOENT && !files::Exists(from)) return MoveResult::kGone;  // taken by another pass meanwhile
  if (e == EEXIST) throw vb::VbException(vb::VbError{58, "No free queue file name in " + toFolder + " for " + name});
  if (e != 0) throw vb::VbException(vb::ErrorFromErrno(e, files::Join(toFolder, name)));
  if (result == MoveResult::kMoved && FileNameOf(placed) != name)
    LogError("Queue file " + name + " of " + files::FolderOf(from) + " is moved into " + toFolder + " as " +
                 FileNameOf(placed) + ": a page of its name is there already.",
             tag, false);
  return result;
}

// One page to move: the path it is at, the queue name it goes under, and
// whether it was in hand there.
struct PageToMove {
  std::string from;
  std::string name;
  bool inHand = false;
};

// Moves the pages of fromFolder into toFolder, made below root when missing.
// Each failure is logged once under tag. movedInHand, when given, counts the
// pages in hand among the moved. A partnerReady of terms that answers false
// keeps them all.
InboxMove MovePagesInto(const std::string& fromFolder, const std::string& root, const std::string& toFolder,
                        const std::vector<PageToMove>& pages, const char* tag, const MoveTerms& terms,
                        int* movedInHand = nullptr) {
  InboxMove r;
  r.held = !pages.empty();
  if (r.held && terms.partnerReady && !terms.partnerReady()) return r;
  gMoveFailures.Begin(fromFolder);
  if (r.held) {
    bool ready = true;
    try {
      MakeFolderBelow(root, toFolder);
    } catch (const vb::VbException& e) {
      ready = false;
      r.failed = static_cast<int>(pages.size());
      if (gMoveFailures.First("\t" + e.error.text()))
        LogError("The queue files of " + fromFolder + " cannot be moved into " + toFolder + ": " + e.error.text(), tag,
                 false);
    }
    for (size_t i = 0; ready && i < pages.size(); ++i) {
      const PageToMove& page = pages[i];
      try {
        switch (MoveOne(page.from, toFolder, page.name, tag)) {
          case MoveResult::kMoved:
            ++r.moved;
            if (page.inHand && movedInHand) ++*movedInHand;
            break;
          case MoveResult::kGone: break;
          case MoveResult::kTaken: break;
        }
      } catch (const vb::VbException& e) {
        ++r.failed;
        if (gMoveFailures.First(FileNameOf(page.from) + "\t" + e.error.text()))
          LogError("Queue file " + FileNameOf(page.from) + " of " + fromFolder + " cannot be moved into " + toFolder +
                       ": " + e.error.text() + "; it stays where it is.",
                   tag, false);
      }
      CountAndYield();
    }
  }
  gMoveFailures.End();
  return r;
}

}  // namespace

bool IsQueueName(std::string_view name) {
  if (IsHiddenName(name)) return false;
  for (const char* p : kQueuePatterns)
    if (files::MatchPattern(name, p)) return true;
  return false;
}

std::vector<std::string> ListInbox(const std::string& folder, const char* tag) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  gOddEntries.Begin(folder);
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!IsQueueName(name)) continue;
    if (e->d_type == DT_REG) {
      out.push_back(name);
      continue;
    }
    const std::string kind = OddKind(files::Join(folder, name));
    if (kind.empty()) {
      // A regular file seen through a file system that gives no kind.
      out.push_back(name);
      continue;
    }
    if (gOddEntries.First(name + "\t" + kind))
      LogError("Inbox entry " + name + " in " + folder + " is " + kind +
                   ", not a regular file: it is never opened or sent and is left where it is.",
               tag, false);
  }
  ::closedir(d);
  gOddEntries.End();
  std::sort(out.begin(), out.end());
  return out;
}

InboxMove MoveInbox(const std::string& fromInbox, const std::string& toInbox, const char* tag,
                    const MoveTerms& terms) {
  if (fromInbox.empty() || toInbox.empty() || files::SameFolder(fromInbox, toInbox)) return {};
  const std::vector<std::string> names = ListInbox(fromInbox, tag);
  std::vector<PageToMove> pages;
  for (const std::string& name : names) {
    const std::string path = files::Join(fromInbox, name);
    // Distributed already (set aside, or ended with its archive line
    // waiting): the partner must not send it again.
    if (!IsSetAside(path) && WaitsToBeTaken(fromInbox, name)) pages.push_back({path, name});
  }
  // Into a living partner's inbox only as it stands: never made there.
  InboxMove r = MovePagesInto(fromInbox, terms.partnerReady ? toInbox : files::FolderOf(toInbox), toInbox, pages, tag,
                              terms);
  r.held = !names.empty();
  return r;
}

PagesMove MoveQueuePages(const std::string& fromQueue, const std::string& toQueue, const char* tag,
                         const MoveTerms& terms) {
  if (fromQueue.empty() || toQueue.empty() || files::SameFolder(fromQueue, toQueue)) return {};
  // The pages that have ended there first: a page in hand that a stop left
  // beside its mark is never taken for a page to send.
  const int ended = terms.takeInHand ? ClaimEndedPages(fromQueue, toQueue, tag) : 0;
  PagesMove r = MoveServiceFolderPages(fromQueue, toQueue, tag, terms);
  r.ended = ended;
  r.inbox = MoveInbox(fromQueue, toQueue, tag, terms);
  return r;
}

ServicePageKind KindOfServicePage(const std::string& folder, const std::string& name,
                                  const std::function<bool(const std::string& path)>& held) {
  const std::string path = files::Join(folder, name);
  if (IsPageInHandName(name)) {
    if (!HasQueueKind(QueueNameOf(name)) || IsSetAside(path) || held(path) || IsEndedPage(path) ||
        files::Exists(files::Join(folder, std::string(kEndedPrefix) + QueueNameOf(name))))
      return ServicePageKind::kNone;
    return ServicePageKind::kInHand;
  }
  if (!HasQueueKind(name)) return ServicePageKind::kNone;
  if (WaitsToBeTaken(folder, name)) return ServicePageKind::kWaiting;
  // A page in hand kept under its queue name (it could not be renamed) that
  // its output gives back goes as a waiting copy.
  if (IsPageInHand(path) && !held(path) && !IsSetAside(path)) return ServicePageKind::kWaiting;
  return ServicePageKind::kNone;
}

PagesMove MoveServiceFolderPages(const std::string& fromQueue, const std::string& toQueue, const char* tag,
                                  const MoveTerms& terms) {
  PagesMove r;
  if (fromQueue.empty() || toQueue.empty() || files::SameFolder(fromQueue, toQueue)) return r;
  for (const std::string& service : ServiceFolderNames(fromQueue)) {
    const std::string from = files::ResolvePathNoCase(fromQueue, service);
    int error = 0;
    const std::vector<std::string> names = files::ListFiles(from, &error);
    if (error != 0) {
      r.unreachable.push_back(from + " (" + vb::ErrorFromErrno(error, from).description + ")");
      continue;
    }
    std::vector<PageToMove> pages;
    for (const std::string& name : names) {
      const std::string path = files::Join(from, name);
      switch (KindOfServicePage(from, name, IsPageInHand)) {
        case ServicePageKind::kInHand:
          if (terms.takeInHand || (terms.takeInHandWithoutHolder && HasNoLivingHolder(path, runtime().now())))
            pages.push_back({path, QueueNameOf(name), true});
          break;
        case ServicePageKind::kWaiting: pages.push_back({path, name, false}); break;
        case ServicePageKind::kNone: break;
      }
    }
    int inHand = 0;
    // Into a living partner's folders only below its queue folder as it
    // stands, never made there.
    const InboxMove m = MovePagesInto(from, terms.partnerReady ? toQueue : files::FolderOf(toQueue),
                                      files::ResolvePathNoCase(toQueue, service), pages, tag, terms, &inHand);
    r.waiting += m.moved - inHand;
    r.inHand += inHand;
    r.failed += m.failed;
  }
  return r;
}

std::string PagesMove::Counts() const {
  std::string text = std::to_string(inbox.moved) + " queue file(s) of the inbox, " + std::to_string(waiting) +
                     " waiting in service folders, " + std::to_string(inHand) + " in hand";
  if (ended > 0)
    text += ", " + std::to_string(ended) + " ended with archive lines waiting (written here, not sent again)";
  const int notMoved = inbox.failed + failed;
  if (notMoved > 0) text += "; " + std::to_string(notMoved) + " could not be moved";
  if (!unreachable.empty()) {
    text += "; not reachable, their pages stay there:";
    for (const std::string& f : unreachable) text += " " + f;
  }
  return text;
}

}  // namespace orv::queuefiles

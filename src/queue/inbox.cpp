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
const StateReset kInboxReset([] {
  gOddEntries.Clear();
  gMoveFailures.Clear();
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

enum class MoveResult { kMoved, kGone, kLeft };

// The name to try at the given draw: the file's own name first, then the
// same device, source, kind and priority under new digits.
std::string NameAt(int draw, const std::string& name) {
  return draw == 0 ? name : WithNewDigits(name);
}

MoveResult CopyAcross(const std::string& from, const std::string& toInbox, const std::string& name) {
  // A writer of another program may still be at a text file: a rename
  // would carry its later bytes along, a copy would lose them.
  if (HasQueueKind(name) && Tail(name).substr(0, 3) == ".NP" &&
      IsYoungHalfWritten(from, std::chrono::system_clock::now()))
    return MoveResult::kLeft;
  std::string bytes;
  try {
    bytes = ReadWholeFile(from);
  } catch (const vb::VbException& e) {
    if (e.error.number == 53) return MoveResult::kGone;
    throw;
  }
  const bool renameable = IsWellFormedName(name);
  for (int draw = 0; draw < (renameable ? kMaxNameDraws : 1); ++draw) {
    if (!files::WriteFileExclusive(files::Join(toInbox, NameAt(draw, name)), bytes.data(), bytes.size())) continue;
    // The copy is on disk before the source file goes.
    files::SyncFolder(toInbox);
    if (::unlink(from.c_str()) != 0 && errno != ENOENT) throw vb::VbException(vb::ErrorFromErrno(errno, from));
    return MoveResult::kMoved;
  }
  throw vb::VbException(vb::VbError{58, "No free queue file name in " + toInbox + " for " + name});
}

MoveResult MoveOne(const std::string& fromInbox, const std::string& toInbox, const std::string& name) {
  const std::string from = files::Join(fromInbox, name);
  const bool renameable = IsWellFormedName(name);
  for (int draw = 0; draw < (renameable ? kMaxNameDraws : 1); ++draw) {
    const std::string to = files::Join(toInbox, NameAt(draw, name));
    const int e = files::RenameNoReplace(from, to);
    if (e == 0) return MoveResult::kMoved;
    if (e == EEXIST) continue;
    if (e == ENOENT && !files::Exists(from)) return MoveResult::kGone;  // taken by another pass meanwhile
    // Another file system, or one that cannot rename without replacing.
    if (e == EXDEV || e == EINVAL || e == ENOSYS || e == EPERM) return CopyAcross(from, toInbox, name);
    throw vb::VbException(vb::ErrorFromErrno(e, to));
  }
  throw vb::VbException(vb::VbError{58, "No free queue file name in " + toInbox + " for " + name});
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

InboxMove MoveInbox(const std::string& fromInbox, const std::string& toInbox, const char* tag) {
  InboxMove r;
  if (fromInbox.empty() || toInbox.empty() || fromInbox == toInbox) return r;
  const std::vector<std::string> names = ListInbox(fromInbox, tag);
  r.held = !names.empty();
  gMoveFailures.Begin(fromInbox);
  if (r.held) {
    bool ready = true;
    try {
      MakeLastLevel(toInbox);
    } catch (const vb::VbException& e) {
      ready = false;
      r.failed = static_cast<int>(names.size());
      if (gMoveFailures.First("\t" + e.error.text()))
        LogError("The queue files of " + fromInbox + " cannot be moved into " + toInbox + ": " + e.error.text(), tag,
                 false);
    }
    for (size_t i = 0; ready && i < names.size(); ++i) {
      // A take-over of thousands of pages keeps the ports and the clock served.
      if (i > 0 && i % kFilesPerYield == 0) runtime().pumpEvents();
      const std::string& name = names[i];
      // Distributed already: the partner must not send it again.
      if (IsSetAside(files::Join(fromInbox, name))) continue;
      try {
        switch (MoveOne(fromInbox, toInbox, name)) {
          case MoveResult::kMoved: ++r.moved; break;
          case MoveResult::kGone: break;
          case MoveResult::kLeft: break;
        }
      } catch (const vb::VbException& e) {
        ++r.failed;
        if (gMoveFailures.First(name + "\t" + e.error.text()))
          LogError("Queue file " + name + " of " + fromInbox + " cannot be moved into " + toInbox + ": " +
                       e.error.text() + "; it stays where it is.",
                   tag, false);
      }
    }
  }
  gMoveFailures.End();
  return r;
}

}  // namespace orv::queuefiles

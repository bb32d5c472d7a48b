#include "queue/inbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "monitor/event_report.h"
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
  const std::map<std::string, std::set<std::string>>& Logged() const { return logged_; }

 private:
  std::map<std::string, std::set<std::string>> logged_;
  std::string folder_;
  std::set<std::string> seen_;
};

LoggedOnce gOddEntries;
LoggedOnce gMoveFailures;
// The pages whose move failed, by path: when, and the key it was told
// under (gMoveFailures).
struct MoveFailure {
  SteadyTimePoint at;
  std::string key;
};
std::map<std::string, MoveFailure> gMoveFailedAt;
// The pages whose copy's placing was not known, by path: the name the copy
// was being given (looked at before the page is copied again).
std::map<std::string, std::string> gCopyNotKnown;
size_t gMovedSinceYield = 0;  // files moved since the message loop was served
const StateReset kInboxReset([] {
  gOddEntries.Clear();
  gMoveFailures.Clear();
  gMoveFailedAt.clear();
  gCopyNotKnown.clear();
  gMovedSinceYield = 0;
});

// Whether the page at path failed to move less than kMoveRetryEvery ago.
bool MovePaced(const std::string& path, SteadyTimePoint now) {
  const auto it = gMoveFailedAt.find(path);
  return it != gMoveFailedAt.end() && now - it->second.at < kMoveRetryEvery;
}

// The key under which a regular file not named as a queue file is told once.
constexpr const char* kStrayKey = "\tnot a queue file";

std::string StrayText(const std::string& folder, const std::string& name) {
  return "Inbox file " + name + " in " + folder +
         " is not named as a queue file (*.NP*, *.VO* or *.WA*): it is never read or sent and is left where it is.";
}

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

// What became of one file's copy across file systems: moved, gone
// meanwhile, or its name taken there.
// Counts a file moved and serves the message loop after every hundred: one
// count (gMovedSinceYield) across every folder of a move, so that a move of
// many folders yields as often as one of a single large folder.
void CountAndYield() {
  if (++gMovedSinceYield < kFilesPerYield) return;
  gMovedSinceYield = 0;
  // A take-over of thousands of pages keeps the ports and the clock served.
  runtime().pumpEvents();
}

// The source of a copy made: removed, or to be set aside when it cannot be.
void RemoveCopied(const std::string& from, const std::string& to, MovedPage& page) {
  try {
    DeleteFileForce(from);
  } catch (const vb::VbException& e) {
    page.setAsideId = IdentityOfFile(from);
    if (page.setAsideId)
      page.setAside = "has gone over into " + files::FolderOf(to) + " as " + FileNameOf(to) +
                      ", but cannot be removed here (" + e.error.text() + ")";
  }
}

// Copies the file at from to to, then removes it at from. Once the copy is
// there it is the page: a source that cannot be removed (an immutable file, a
// file of another owner in a sticky folder) is to be set aside (page.setAside
// says why), so that no later pass moves or sends it again. Touches the disk
// only.
files::Placed CopyAcross(const std::string& from, const std::string& to, const MovePace& pace, MovedPage& page) {
  const std::string name = FileNameOf(to);
  // A writer of another program may still be at a text file: a rename
  // would carry its later bytes along, a copy would lose them. It is waited
  // for as long as a half-written file is left alone anyway, and then taken
  // as it stands, never left behind in a folder that nothing may serve.
  if (HasQueueKind(name) && Tail(name).substr(0, 3) == ".NP" &&
      IsYoungHalfWritten(from, std::chrono::system_clock::now())) {
    const auto end = pace.now() + kHalfWrittenAge;
    while (IsYoungHalfWritten(from, std::chrono::system_clock::now()) && pace.now() < end) pace.pause();
    if (IsYoungHalfWritten(from, std::chrono::system_clock::now()))
      page.notice = "Queue file " + name + " of " + files::FolderOf(from) + " was still being written " +
                    std::to_string(kHalfWrittenAge.count()) + " seconds on; it goes into " + files::FolderOf(to) +
                    " as it stands.";
  }
  std::string bytes;
  try {
    bytes = ReadWholeFile(from);
  } catch (const vb::VbException& e) {
    if (e.error.number == 53) return files::Placed::NotMade(ENOENT);
    throw;
  }
  // Written under a hidden name and linked to its name only while that is
  // free; a name taken meanwhile is tried again by the caller. One whose
  // placing is not known is looked at under that name at the next move.
  page.copiedTo = to;
  const files::Placed placed = files::WriteFileExclusive(to, bytes.data(), bytes.size());
  switch (placed.naming()) {
    case files::Naming::kMade:
      break;
    case files::Naming::kNotMade:
    case files::Naming::kNotKnown:
      return placed;
  }
  page.copiedTo.clear();
  // The copy is on disk before the source file goes.
  files::SyncFolder(files::FolderOf(to));
  RemoveCopied(from, to, page);
  return placed;
}

// Moves the file at from into toFolder under the queue name name, or under
// new digits where that is not free there; never over another file. A copy
// of it whose placing was not known (copiedTo) is looked at first: there
// with the page's bytes, it was made, and only the source goes. Touches the
// disk only.
MovedPage MoveOne(const std::string& from, const std::string& toFolder, const std::string& name,
                  const MovePace& pace, const std::string& copiedTo = {}) {
  MovedPage page;
  if (!copiedTo.empty()) {
    const std::optional<bool> there = NameIsThere(copiedTo);
    if (!there) {
      page.result = MovedPage::kNotKnown;
      page.copiedTo = copiedTo;
      page.error = FolderRefusal(files::FolderOf(copiedTo), Touch::kRefused, false).description;
      return page;
    }
    if (*there) {
      try {
        if (ReadWholeFile(copiedTo) == ReadWholeFile(from)) {
          RemoveCopied(from, copiedTo, page);
          page.result = MovedPage::kMoved;
          page.placed = copiedTo;
          return page;
        }
      } catch (const vb::VbException& e) {
        if (e.error.number == 53 && !files::Exists(from)) return page;  // taken by another pass meanwhile
        // Not read: looked at again at the next move.
        page.result = MovedPage::kNotKnown;
        page.copiedTo = copiedTo;
        page.error = e.error.text();
        return page;
      }
    }
  }
  try {
    std::string placed;
    const files::Placed e = PlaceUnderFreeName(from, toFolder, name, &placed, [&](const std::string& to) {
      const files::Placed renamed = files::RenameNoReplace(from, to);
      // Another file system, one that cannot rename without replacing, or a
      // file that may not be renamed: copied.
      const int refused = renamed.refusal();
      if (renamed.naming() != files::Naming::kNotMade ||
          (refused != EXDEV && refused != EINVAL && refused != ENOSYS && refused != EPERM))
        return renamed;
      // Gone from under from meanwhile: not made, ENOENT.
      return CopyAcross(from, to, pace, page);
    });
    switch (e.naming()) {
      case files::Naming::kMade:
        break;
      case files::Naming::kNotKnown:
        // The next move finds it here (not moved) or not (moved).
        page.result = MovedPage::kNotKnown;
        page.error = e.doubt().description;
        return page;
      case files::Naming::kNotMade:
        if (e.refusal() == ENOENT && !files::Exists(from)) return page;  // taken by another pass meanwhile
        if (e.refusal() == EEXIST)
          throw vb::VbException(vb::VbError{58, "No free queue file name in " + toFolder + " for " + name});
        throw vb::VbException(vb::ErrorFromErrno(e.refusal(), files::Join(toFolder, name)));
    }
    page.result = MovedPage::kMoved;
    page.placed = placed;
  } catch (const vb::VbException& e) {
    page.result = MovedPage::kFailed;
    page.error = e.error.text();
  }
  return page;
}

// A change time within this grain of the clock may hide a change made in the
// same grain: such a folder is listed again.
constexpr std::chrono::milliseconds kChangeTimeGrain{100};
constexpr std::chrono::seconds kFullListingEvery{1};

}  // namespace

bool IsQueueName(std::string_view name) {
  if (IsHiddenName(name)) return false;
  for (const char* p : kQueuePatterns)
    if (files::MatchPattern(name, p)) return true;
  return false;
}

namespace {
InboxEntries ListInboxEntriesHere(const std::string& folder, bool pagesOnly) {
  InboxEntries out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  out.opened = true;
  const auto now = std::chrono::system_clock::now();
  // Whether the regular file name is no page yet (ListPages).
  const auto inTheMaking = [&](const char* name) {
    struct stat st;
    return pagesOnly && ::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && IsInTheMaking(st, now);
  };
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (IsHiddenName(name)) continue;
    if (!IsQueueName(name)) {
      // A file another program meant as a page but named otherwise: never
      // sent, but told, so that a producer that gets the name wrong is seen.
      struct stat st;
      if (e->d_type == DT_REG ||
          (e->d_type == DT_UNKNOWN && ::lstat(files::Join(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)))
        out.strays.push_back(name);
      continue;
    }
    if (e->d_type == DT_REG) {
      if (!inTheMaking(e->d_name)) out.names.push_back(name);
      continue;
    }
    const std::string kind = OddKind(files::Join(folder, name));
    if (kind.empty()) {
      // A regular file seen through a file system that gives no kind.
      if (!inTheMaking(e->d_name)) out.names.push_back(name);
      continue;
    }
    out.odd.emplace_back(name, kind);
  }
  ::closedir(d);
  std::sort(out.names.begin(), out.names.end());
  std::sort(out.strays.begin(), out.strays.end());
  return out;
}
}  // namespace

InboxEntries ListInboxEntries(const std::string& folder, bool pagesOnly) {
  // Through the folder gate: an inbox that does not answer is not opened.
  return FolderGatedOr(folder, InboxEntries{},
                       [folder, pagesOnly] { return ListInboxEntriesHere(folder, pagesOnly); });
}

void TellOddInboxEntries(const std::string& folder, const InboxEntries& entries, const char* tag) {
  if (!entries.opened) return;
  gOddEntries.Begin(folder);
  for (const auto& [name, kind] : entries.odd)
    if (gOddEntries.First(name + "\t" + kind))
      LogError("Inbox entry " + name + " in " + folder + " is " + kind +
                   ", not a regular file: it is never opened or sent and is left where it is.",
               tag, false);
  for (const std::string& name : entries.strays) {
    if (!gOddEntries.First(name + kStrayKey)) continue;
    const std::string text = StrayText(folder, name);
    LogError(text, tag, false);
    ShowServerState(text);
  }
  gOddEntries.End();
}

void ShowStrayInboxFiles() {
  for (const auto& [folder, keys] : gOddEntries.Logged())
    for (const std::string& key : keys)
      if (key.size() > std::strlen(kStrayKey) && key.ends_with(kStrayKey))
        ShowServerState(StrayText(folder, key.substr(0, key.size() - std::strlen(kStrayKey))));
}

std::vector<std::string> ListInbox(const std::string& folder, const char* tag) {
  const InboxEntries entries = ListInboxEntries(folder);
  TellOddInboxEntries(folder, entries, tag);
  return entries.names;
}

bool SkipIdleListing(const IdleListing& last, const std::string& folder, struct stat& before,
                     std::chrono::steady_clock::time_point now) {
  if (::stat(folder.c_str(), &before) != 0) {
    before = {};
    return false;
  }
  return last.valid && last.folder == folder && last.dev == before.st_dev && last.ino == before.st_ino &&
         last.ctime.tv_sec == before.st_ctim.tv_sec && last.ctime.tv_nsec == before.st_ctim.tv_nsec &&
         now - last.at < kFullListingEvery;
}

void RememberListing(IdleListing& last, const std::string& folder, const struct stat& before, bool heldQueueFiles,
                     std::chrono::steady_clock::time_point now) {
  timespec wall{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  const auto ns = [](const timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  if (heldQueueFiles || before.st_ino == 0 || ns(wall) - ns(before.st_ctim) < kChangeTimeGrain) {
    last.valid = false;
    return;
  }
  last = {folder, before.st_dev, before.st_ino, before.st_ctim, now, true};
}

MovePace WindowPace() {
  MovePace pace;
  pace.afterFile = CountAndYield;
  pace.now = [] { return runtime().steadyNow(); };
  pace.pause = [] { runtime().waitEvents(50); };
  return pace;
}

MovePace WorkPace() {
  MovePace pace;
  pace.now = [] { return std::chrono::steady_clock::now(); };
  pace.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  return pace;
}

MoveListing ListMove(const std::string& fromQueue, bool inbox, bool services) {
  MoveListing l;
  l.fromQueue = fromQueue;
  // The pages of each folder: a name claimed whose file has not come is no
  // page to move.
  const auto now = std::chrono::system_clock::now();
  if (services) {
    l.servicesListed = true;
    for (const std::string& service : ServiceFolderNames(fromQueue)) {
      MoveListing::Service s;
      s.name = service;
      s.folder = files::ResolvePathNoCase(fromQueue, service);
      s.names = ListPages(s.folder, now, &s.error);
      for (const std::string& name : s.names)
        if (IsPageInHandName(name))
          if (const auto changed = InHandChangedAt(files::Join(s.folder, name))) s.inHandChanged[name] = *changed;
      l.services.push_back(std::move(s));
    }
  }
  if (inbox) {
    l.inboxListed = true;
    l.inbox = ListInboxEntries(fromQueue, true);
  }
  return l;
}

bool MovePlan::HasPages() const {
  for (const Folder& f : folders)
    if (!f.pages.empty()) return true;
  return false;
}

MovePlan PlanMove(const MoveListing& listing, const std::string& toQueue, const char* tag, const MoveTerms& terms) {
  MovePlan plan;
  plan.fromQueue = listing.fromQueue;
  plan.toQueue = toQueue;
  const SteadyTimePoint now = runtime().steadyNow();
  // A page whose move failed a moment ago waits for its retry.
  const auto take = [now](MovePlan::Folder& f, PageToMove page) {
    const auto copied = gCopyNotKnown.find(page.from);
    if (copied != gCopyNotKnown.end()) page.copiedTo = copied->second;
    if (MovePaced(page.from, now))
      f.paced.push_back(page.from);
    else
      f.pages.push_back(std::move(page));
  };
  for (const MoveListing::Service& s : listing.services) {
    if (s.error != 0) {
      plan.unreachable.push_back(s.folder + " (" + vb::ErrorFromErrno(s.error, s.folder).description + ")");
      continue;
    }
    MovePlan::Folder f{s.folder, s.name, {}, {}};
    for (const std::string& name : s.names) {
      const std::string path = files::Join(s.folder, name);
      switch (KindOfServicePage(s.folder, name, IsPageInHand, &s.names)) {
        case ServicePageKind::kInHand: {
          const auto changed = s.inHandChanged.find(name);
          if (terms.takeInHand || (terms.takeInHandWithoutHolder && changed != s.inHandChanged.end() &&
                                   HasNoLivingHolder(changed->second, runtime().now())))
            take(f, {path, QueueNameOf(name), true, {}});
          break;
        }
        case ServicePageKind::kWaiting: take(f, {path, name, false, {}}); break;
        case ServicePageKind::kNone: break;
      }
    }
    plan.folders.push_back(std::move(f));
  }
  if (listing.inboxListed) {
    const std::string& inbox = listing.fromQueue;
    TellOddInboxEntries(inbox, listing.inbox, tag);
    plan.inboxHeld = !listing.inbox.names.empty();
    MovePlan::Folder f{inbox, "", {}, {}};
    for (const std::string& name : listing.inbox.names) {
      const std::string path = files::Join(inbox, name);
      // Distributed already (set aside, or ended with its archive line
      // waiting): the partner must not send it again.
      if (!IsSetAside(path) && WaitsToBeTaken(inbox, name)) take(f, {path, name, false, {}});
    }
    plan.folders.push_back(std::move(f));
  }
  return plan;
}

MoveOutcome MovePlanned(const MovePlan& plan, const MovePace& pace) {
  MoveOutcome out;
  // Into a living partner's folders only below its queue folder as it
  // stands, never made there.
  const std::string root = plan.intoLivingPartner ? plan.toQueue : files::FolderOf(plan.toQueue);
  for (const MovePlan::Folder& f : plan.folders) {
    MovedFolder m;
    // The folder moved into is looked up only for pages to move.
    if (!f.pages.empty()) {
      m.to = f.service.empty() ? plan.toQueue : files::ResolvePathNoCase(plan.toQueue, f.service);
      try {
        MakeFolderBelow(root, m.to);
      } catch (const vb::VbException& e) {
        m.makeError = e.error.text();
      }
      if (m.makeError.empty())
        for (const PageToMove& page : f.pages) {
          if (pace.goOn && !pace.goOn()) {
            out.stopped = true;
            out.folders.push_back(std::move(m));
            return out;
          }
          m.pages.push_back(MoveOne(page.from, m.to, page.name, pace, page.copiedTo));
          if (pace.afterFile) pace.afterFile();
        }
    }
    out.folders.push_back(std::move(m));
  }
  return out;
}

PagesMove TellMoved(const MovePlan& plan, const MoveOutcome& outcome, const char* tag) {
  PagesMove r;
  r.unreachable = plan.unreachable;
  r.inbox.held = plan.inboxHeld;
  for (size_t i = 0; i < plan.folders.size(); ++i) {
    const MovePlan::Folder& f = plan.folders[i];
    int moved = 0, failed = 0, inHand = 0;
    gMoveFailures.Begin(f.from);
    // Not tried again yet: still told once, still not moved.
    for (const std::string& path : f.paced) {
      gMoveFailures.First(gMoveFailedAt[path].key);
      ++failed;
    }
    if (!f.pages.empty() && i < outcome.folders.size()) {
      const MovedFolder& m = outcome.folders[i];
      if (!m.makeError.empty()) {
        failed = static_cast<int>(f.pages.size());
        for (const PageToMove& page : f.pages) gMoveFailedAt[page.from] = {runtime().steadyNow(), "\t" + m.makeError};
        if (gMoveFailures.First("\t" + m.makeError))
          LogError("The queue files of " + f.from + " cannot be moved into " + m.to + ": " + m.makeError +
                       "; they stay where they are, and are tried again every " +
                       std::to_string(kMoveRetryEvery.count()) + " seconds.",
                   tag, false);
      }
      for (size_t j = 0; j < m.pages.size() && j < f.pages.size(); ++j) {
        const PageToMove& page = f.pages[j];
        const MovedPage& moved1 = m.pages[j];
        if (!moved1.notice.empty()) LogError(moved1.notice, tag, false);
        if (!moved1.setAside.empty()) SetAsideQueueFile(page.from, moved1.setAside, tag, moved1.setAsideId);
        if (moved1.result == MovedPage::kFailed)
          gMoveFailedAt[page.from] = {runtime().steadyNow(), FileNameOf(page.from) + "\t" + moved1.error};
        else
          gMoveFailedAt.erase(page.from);
        if (moved1.result == MovedPage::kNotKnown) {
          if (!moved1.copiedTo.empty()) gCopyNotKnown[page.from] = moved1.copiedTo;
          TellPlacementNotKnown(page.from, "queue file " + FileNameOf(page.from) + " of " + f.from + " went into " + m.to,
                                vb::VbError{0, moved1.error}, tag);
          continue;
        }
        gCopyNotKnown.erase(page.from);
        PlacementSettled(page.from);
        switch (moved1.result) {
          case MovedPage::kMoved:
            ++moved;
            if (page.inHand) ++inHand;
            if (FileNameOf(moved1.placed) != page.name)
              LogError("Queue file " + page.name + " of " + files::FolderOf(page.from) + " is moved into " + m.to +
                           " as " + FileNameOf(moved1.placed) + ": a page of its name is there already.",
                       tag, false);
            break;
          case MovedPage::kGone:
          case MovedPage::kNotKnown: break;
          case MovedPage::kFailed:
            ++failed;
            if (gMoveFailures.First(FileNameOf(page.from) + "\t" + moved1.error))
              LogError("Queue file " + FileNameOf(page.from) + " of " + f.from + " cannot be moved into " + m.to +
                           ": " + moved1.error + "; it stays where it is, and is tried again every " +
                           std::to_string(kMoveRetryEvery.count()) + " seconds.",
                       tag, false);
            break;
        }
      }
    }
    gMoveFailures.End();
    if (f.service.empty()) {
      r.inbox.moved += moved;
      r.inbox.failed += failed;
    } else {
      r.waiting += moved - inHand;
      r.inHand += inHand;
      r.failed += failed;
    }
  }
  return r;
}

InboxMove MoveInbox(const std::string& fromInbox, const std::string& toInbox, const char* tag,
                    const MoveTerms& terms) {
  if (fromInbox.empty() || toInbox.empty() || SameFolderAsLearned(fromInbox, toInbox)) return {};
  const MovePlan plan = PlanMove(ListMove(fromInbox, true, false), toInbox, tag, terms);
  return TellMoved(plan, MovePlanned(plan, WindowPace()), tag).inbox;
}

PagesMove MoveQueuePages(const std::string& fromQueue, const std::string& toQueue, const char* tag,
                         const MoveTerms& terms) {
  if (fromQueue.empty() || toQueue.empty() || SameFolderAsLearned(fromQueue, toQueue)) return {};
  // The pages that have ended there first: a page in hand that a stop left
  // beside its mark is never taken for a page to send.
  const int ended = terms.takeInHand ? ClaimEndedPages(fromQueue, toQueue, tag) : 0;
  const MovePlan plan = PlanMove(ListMove(fromQueue, true, true), toQueue, tag, terms);
  PagesMove r = TellMoved(plan, MovePlanned(plan, WindowPace()), tag);
  r.ended = ended;
  return r;
}

ServicePageKind KindOfServicePage(const std::string& folder, const std::string& name,
                                  const std::function<bool(const std::string& path)>& held,
                                  const std::vector<std::string>* listed) {
  const std::string path = files::Join(folder, name);
  if (IsPageInHandName(name)) {
    const std::string mark = std::string(kEndedPrefix) + QueueNameOf(name);
    const bool markBeside = listed ? std::find(listed->begin(), listed->end(), mark) != listed->end()
                                   : files::Exists(files::Join(folder, mark));
    if (!HasQueueKind(QueueNameOf(name)) || IsSetAside(path) || held(path) || IsEndedPage(path) || markBeside)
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
  if (fromQueue.empty() || toQueue.empty() || SameFolderAsLearned(fromQueue, toQueue)) return {};
  const MovePlan plan = PlanMove(ListMove(fromQueue, false, true), toQueue, tag, terms);
  return TellMoved(plan, MovePlanned(plan, WindowPace()), tag);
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

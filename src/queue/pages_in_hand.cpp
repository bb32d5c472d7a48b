#include "queue/pages_in_hand.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "queue/page_reports.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"

namespace orv {

namespace {

// The pages in hand that no other module answers for: by queue file
// (PageKey), the path each is held under and whether an output holds it or
// its hand-out failed. A page that has ended and waits for its archive lines
// is no longer here: the page reports hold it (IsEndedPage).
struct InHand {
  std::string held;  // its name in hand, or its queue name when it could not be renamed
  bool awaitingHandOut = false;  // no output holds it: its folder refused its hand-out
  // No output holds it: whether its rename into hand was made is not known,
  // held is its name in hand, where it is if it was.
  bool intoHandNotKnown = false;
};
std::map<std::string, InHand> gPages;
// The queue files told to have the name of a page in hand and to be kept
// from a new name (their folder refused it): told once each.
std::set<std::string> gNameClashTold;
const StateReset kPagesInHandReset([] {
  gPages.clear();
  gNameClashTold.clear();
});

std::string Key(const std::string& path) { return PageKey(path); }

// Marks the page held at held as one whose hand-out failed.
void AwaitHandOut(const std::string& held) { gPages[Key(held)] = InHand{held, true}; }
void ForgetAwaiting(const std::string& held) {
  const auto it = gPages.find(Key(held));
  if (it != gPages.end() && it->second.awaitingHandOut) gPages.erase(it);
}

// The page held at held goes back to its folder under its queue name, or,
// when a file has that name now, under a free one (never over a file); a page
// kept under its queue name is left as it is: it is taken again as it stands.
// One that cannot be renamed waits in hand for RetryHandOuts (told once,
// unless quiet). True when it is handed out (or gone). placed, when given,
// gets the path the page is at now.
bool Return(const std::string& held, bool quiet, std::string* placed = nullptr) {
  const std::string name = QueueNameOf(held);
  const std::string folder = files::FolderOf(held);
  std::string live = files::Join(folder, name);
  if (held != live) {
    const files::Placed e = queuefiles::RenameToFreeName(held, folder, name, &live);
    if (e.naming() == files::Naming::kNotMade && e.refusal() == ENOENT && !files::Exists(held)) {
      ForgetAwaiting(held);
      if (placed) *placed = held;
      return true;  // its end was recorded meanwhile
    }
    if (e.naming() != files::Naming::kMade) {
      const bool told = AwaitsHandOut(held);
      AwaitHandOut(held);
      if (placed) *placed = held;
      // Not known: the next try finds it under its queue name (it is
      // forgotten here then) or still in hand.
      if (e.naming() == files::Naming::kNotKnown)
        queuefiles::TellPlacementNotKnown(held, "queue file " + name + " in hand went back under a queue name",
                                          e.doubt(), "ID91");
      else if (!quiet && !told)
        LogError("Queue file " + name + " in hand could not be handed out again (" + std::strerror(e.refusal()) +
                     "); it is tried again while the server runs.",
                 "ID91", true);
      return false;
    }
    queuefiles::PlacementSettled(held);
    if (live != files::Join(folder, name))
      LogError("Queue file " + name + " in hand found a file of its name in " + folder + ": it is handed out as " +
                   queuefiles::FileNameOf(live) + ".",
               "ID91", false);
  }
  ForgetAwaiting(held);
  if (placed) *placed = live;
  LogError("Queue file " + queuefiles::FileNameOf(live) + " was taken by an output that did not end it; handed out again.",
           "ID91", false);
  return true;
}

}  // namespace

namespace {
bool HasPrefix(std::string_view name, std::string_view prefix) {
  return name.size() > prefix.size() &&
         vb::UCase(std::string(name.substr(0, prefix.size()))) == vb::UCase(std::string(prefix));
}
}  // namespace

bool IsPageInHandName(std::string_view name) { return HasPrefix(name, kInHandPrefix); }
bool IsEndedPageName(std::string_view name) { return HasPrefix(name, kEndedPrefix); }

std::string QueueNameOf(std::string_view path) {
  const std::string name = queuefiles::FileNameOf(path);
  if (IsPageInHandName(name)) return name.substr(kInHandPrefix.size());
  if (IsEndedPageName(name)) return name.substr(kEndedPrefix.size());
  return name;
}

std::string PageKey(const std::string& path) {
  return files::FolderKey(files::FolderOf(path)) + "/" + vb::UCase(QueueNameOf(path));
}

std::optional<std::string> TakePageInHand(const std::string& path, const char* tag) {
  const std::string name = queuefiles::FileNameOf(path);
  const std::string folder = files::FolderOf(path);
  if (IsPageInHandName(name)) {
    // Held under its name in hand already (its hand-out failed): taken as it
    // stands.
    if (!files::Exists(path)) return std::nullopt;
    gPages[Key(path)] = InHand{path};
    return path;
  }
  const std::string inHand = files::Join(folder, std::string(kInHandPrefix) + name);
  std::string held = inHand;
  // A page of this queue name that has ended and waits for its archive
  // lines keeps its name as well.
  const files::Placed e = IsEndedPage(path) ? files::Placed::NotMade(EEXIST) : files::RenameNoReplace(path, inHand);
  if (e.naming() == files::Naming::kNotMade && e.refusal() == ENOENT) return std::nullopt;
  if (e.naming() == files::Naming::kNotKnown) {
    // Whether it went into hand is not known: nothing is done on it now. It
    // waits as a page whose hand-out failed, under its name in hand: the
    // next try of the hand-outs finds it there and hands it out again, or
    // finds that name empty and forgets it, and a reader then takes it from
    // its queue name.
    gPages[Key(path)] = InHand{inHand, true, true};
    queuefiles::TellPlacementNotKnown(path, "queue file " + name + " of " + folder + " was set aside while it is sent",
                                      e.doubt(), tag);
    return std::nullopt;
  }
  queuefiles::PlacementSettled(path);
  if (e.naming() == files::Naming::kNotMade && e.refusal() == EEXIST) {
    // Another page of this queue name is in hand (or has ended): this one
    // waits under a free name and is taken under it, so that neither replaces
    // the other.
    std::string placed;
    const files::Placed moved = queuefiles::RenameToFreeName(path, folder, name, &placed);
    switch (moved.naming()) {
      case files::Naming::kMade:
        LogError("Queue file " + name + " has the name of a page in hand in " + folder + ": it waits as " +
                     queuefiles::FileNameOf(placed) + ".",
                 tag, false);
        break;
      case files::Naming::kNotKnown:
        // The next pass takes it under the free name, or tries again.
        queuefiles::TellPlacementNotKnown(path, "queue file " + name + " of " + folder +
                                                    ", which has the name of a page in hand, took a free name",
                                          moved.doubt(), tag);
        break;
      case files::Naming::kNotMade:
        if (moved.refusal() != ENOENT && gNameClashTold.insert(Key(path)).second)
          LogError("Queue file " + name + " has the name of a page in hand in " + folder + " and cannot be renamed (" +
                       std::strerror(moved.refusal()) + "); it waits until that page has ended.",
                   tag, true);
        break;
    }
    return std::nullopt;
  }
  if (e.naming() == files::Naming::kNotMade) {
    // Kept under its queue name: known to be in hand, so that it is taken
    // once, and removed at its end as a renamed page is.
    LogError("Queue file " + name + " could not be set aside while it is sent (" + std::strerror(e.refusal()) +
                 "); it stays under its name until its end is recorded.",
             tag, true);
    held = path;
  }
  gNameClashTold.erase(Key(path));
  gPages[Key(path)] = InHand{held};
  return held;
}

bool IsPageInHand(const std::string& path) {
  const auto it = gPages.find(Key(path));
  return it != gPages.end() && !it->second.awaitingHandOut;
}

std::optional<std::string> HeldPathOf(const std::string& path) {
  const auto it = gPages.find(Key(path));
  if (it == gPages.end() || it->second.awaitingHandOut) return std::nullopt;
  return it->second.held;
}

bool WaitsToBeTaken(const std::string& folder, const std::string& name) {
  if (queuefiles::IsHiddenName(name)) return false;
  const std::string path = files::Join(folder, name);
  if (IsSetAside(path)) return false;
  // A page held under its queue name (by an output, or ended with its
  // archive lines waiting); a page renamed in hand leaves its queue name free
  // for a new file.
  const auto it = gPages.find(Key(path));
  if (it != gPages.end() && !it->second.awaitingHandOut && !IsPageInHandName(queuefiles::FileNameOf(it->second.held)))
    return false;
  // A page that has ended under its queue name (its marker could not be
  // written), its archive lines waiting.
  return EndedFileOf(path) != path;
}

void EndPageInHand(const std::string& path) {
  const auto it = gPages.find(Key(path));
  if (it == gPages.end() || it->second.awaitingHandOut) return;
  const std::string file = it->second.held;
  gPages.erase(it);
  // Its end is recorded: a file that stays is set aside, so that no later
  // start hands it out again.
  RemoveEndedQueueFile(file, "ID91");
}

std::optional<std::string> ReleaseEndedPage(const std::string& path) {
  const auto it = gPages.find(Key(path));
  if (it == gPages.end() || it->second.awaitingHandOut) return std::nullopt;
  const std::string held = it->second.held;
  gPages.erase(it);
  return held;
}

void ForgetPageInHand(const std::string& path) { gPages.erase(Key(path)); }

void ReturnPageInHand(const std::string& path, std::string* placed) {
  const auto it = gPages.find(Key(path));
  if (it == gPages.end() || it->second.awaitingHandOut) return;
  const std::string held = it->second.held;
  gPages.erase(it);
  Return(held, false, placed);
}

void ReturnPagesInHand(const std::function<bool(const std::string& folder)>& folder) {
  std::vector<std::string> back;
  for (auto it = gPages.begin(); it != gPages.end();) {
    if (it->second.awaitingHandOut || !folder(files::FolderOf(it->second.held))) {
      ++it;
      continue;
    }
    back.push_back(it->second.held);
    it = gPages.erase(it);
  }
  for (const std::string& path : back) Return(path, false);
}

void ReturnAllPagesInHand() {
  // No output of this server holds a page now.
  std::erase_if(gPages, [](const auto& page) { return !page.second.awaitingHandOut; });
  // The pages of the last run whose ends wait for their archive lines are
  // held again, not handed out.
  ResumeUnarchivedEnds();
  const std::string inbox = queuefiles::InboxFolder();
  if (inbox.empty()) return;
  // The inbox too: a file the distributor failed is in hand until its
  // archive line is written.
  std::vector<std::string> folders{inbox};
  for (const std::string& sub : ServiceFolderNames()) folders.push_back(files::Join(inbox, sub));
  for (const std::string& folder : folders) {
    // Its pages: a name claimed in hand whose rename never came is none.
    for (const std::string& name : queuefiles::ListPages(folder, runtime().now())) {
      const std::string path = files::Join(folder, name);
      // A page whose end waits to be recorded is not sent again.
      if (IsPageInHandName(name) && !IsSetAside(path) && !IsEndedPage(path)) Return(path, false);
    }
  }
}

void RetryHandOuts() {
  std::vector<std::string> waiting;
  for (const auto& [key, page] : gPages)
    if (page.awaitingHandOut) waiting.push_back(page.held);
  for (const std::string& held : waiting) {
    // A look that tells nothing (its folder does not answer) waits.
    const std::optional<bool> there = queuefiles::NameIsThere(held);
    if (!there) continue;
    // One whose rename into hand was not known: its name in hand tells now.
    // A page there went into hand and is handed out again as one whose
    // output did not end it; none there, it stayed under its queue name,
    // where a reader takes it.
    const auto it = gPages.find(Key(held));
    if (it != gPages.end() && it->second.intoHandNotKnown) {
      queuefiles::PlacementSettled(files::Join(files::FolderOf(held), QueueNameOf(held)));
      it->second.intoHandNotKnown = false;
    }
    // Ended meanwhile (failed by the sweep, taken, removed by hand).
    if (!*there || IsSetAside(held) || IsEndedPage(held)) {
      ForgetAwaiting(held);
      continue;
    }
    Return(held, true);
  }
}

static_assert(kInHandHolderBound >= kUnservedGrace, "an output holds a page for up to its five-minute failure");

std::optional<std::chrono::system_clock::time_point> InHandChangedAt(const std::string& path) {
  // Through the folder gate: a folder that does not answer tells no time.
  using Changed = std::optional<std::chrono::system_clock::time_point>;
  return FolderGatedOr(path, Changed(), [path]() -> Changed {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
  });
}

bool HasNoLivingHolder(std::chrono::system_clock::time_point changed, std::chrono::system_clock::time_point now) {
  return now - changed > kInHandHolderBound + kInHandHolderMargin;
}

bool AwaitsHandOut(const std::string& path) {
  const auto it = gPages.find(Key(path));
  return it != gPages.end() && it->second.awaitingHandOut && it->second.held == path;
}

}  // namespace orv

#include "queue/pages_in_hand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "queue/page_reports.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"

namespace orv {

namespace {

// The pages this server's outputs hold: by queue file (Key), the path the
// page is held under (its name in hand, or its queue name when it could not
// be renamed).
std::map<std::string, std::string> gInHand;
// Pages whose end is known but not yet recorded (HoldEndedPage): no output
// holds them, and they are never handed out again while this server runs.
std::map<std::string, std::string> gEnded;
// Pages in hand whose hand-out failed (their folder refused the rename): by
// queue file, their path in hand. RetryHandOuts tries them again.
std::map<std::string, std::string> gAwaitingHandOut;
// The queue files told to have the name of a page in hand and to be kept
// from a new name (their folder refused it): told once each.
std::set<std::string> gNameClashTold;
const StateReset kPagesInHandReset([] {
  gInHand.clear();
  gEnded.clear();
  gAwaitingHandOut.clear();
  gNameClashTold.clear();
});

// A queue file's folder and queue name, as compared: without regard to case,
// the folder as written in any form of the same path.
std::string Key(const std::string& path) {
  return files::FolderKey(files::FolderOf(path)) + "/" + vb::UCase(QueueNameOf(path));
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
    const int e = queuefiles::RenameToFreeName(held, folder, name, &live);
    if (e == ENOENT && !files::Exists(held)) {
      gAwaitingHandOut.erase(Key(held));
      if (placed) *placed = held;
      return true;  // its end was recorded meanwhile
    }
    if (e != 0) {
      const bool told = gAwaitingHandOut.count(Key(held)) > 0;
      gAwaitingHandOut[Key(held)] = held;
      if (placed) *placed = held;
      if (!quiet && !told)
        LogError("Queue file " + name + " in hand could not be handed out again (" + std::strerror(e) +
                     "); it is tried again while the server runs.",
                 "ID91", true);
      return false;
    }
    if (live != files::Join(folder, name))
      LogError("Queue file " + name + " in hand found a file of its name in " + folder + ": it is handed out as " +
                   queuefiles::FileNameOf(live) + ".",
               "ID91", false);
  }
  gAwaitingHandOut.erase(Key(held));
  if (placed) *placed = live;
  LogError("Queue file " + queuefiles::FileNameOf(live) + " was taken by an output that did not end it; handed out again.",
           "ID91", false);
  return true;
}

}  // namespace

bool IsPageInHandName(std::string_view name) {
  return name.size() > kInHandPrefix.size() && vb::UCase(std::string(name.substr(0, kInHandPrefix.size()))) ==
                                                   vb::UCase(std::string(kInHandPrefix));
}

std::string QueueNameOf(std::string_view path) {
  const std::string name = queuefiles::FileNameOf(path);
  return IsPageInHandName(name) ? name.substr(kInHandPrefix.size()) : name;
}

std::optional<std::string> TakePageInHand(const std::string& path, const char* tag) {
  const std::string name = queuefiles::FileNameOf(path);
  const std::string folder = files::FolderOf(path);
  if (IsPageInHandName(name)) {
    // Held under its name in hand already (its hand-out failed): taken as it
    // stands.
    if (!files::Exists(path)) return std::nullopt;
    gAwaitingHandOut.erase(Key(path));
    gInHand[Key(path)] = path;
    return path;
  }
  const std::string inHand = files::Join(folder, std::string(kInHandPrefix) + name);
  std::string held = inHand;
  const int e = files::RenameNoReplace(path, inHand);
  if (e == ENOENT) return std::nullopt;
  if (e == EEXIST) {
    // Another page of this queue name is in hand: this one waits under a
    // free name and is taken under it, so that neither replaces the other.
    std::string placed;
    const int moved = queuefiles::RenameToFreeName(path, folder, name, &placed);
    if (moved == 0) {
      LogError("Queue file " + name + " has the name of a page in hand in " + folder + ": it waits as " +
                   queuefiles::FileNameOf(placed) + ".",
               tag, false);
    } else if (moved != ENOENT && gNameClashTold.insert(Key(path)).second) {
      LogError("Queue file " + name + " has the name of a page in hand in " + folder + " and cannot be renamed (" +
                   std::strerror(moved) + "); it waits until that page has ended.",
               tag, true);
    }
    return std::nullopt;
  }
  if (e != 0) {
    // Kept under its queue name: known to be in hand, so that it is taken
    // once, and removed at its end as a renamed page is.
    LogError("Queue file " + name + " could not be set aside while it is sent (" + std::strerror(e) +
                 "); it stays under its name until its end is recorded.",
             tag, true);
    held = path;
  }
  gNameClashTold.erase(Key(path));
  gInHand[Key(path)] = held;
  return held;
}

bool IsPageInHand(const std::string& path) { return HeldPathOf(path).has_value(); }

std::optional<std::string> HeldPathOf(const std::string& path) {
  for (const auto* held : {&gInHand, &gEnded})
    if (const auto it = held->find(Key(path)); it != held->end()) return it->second;
  return std::nullopt;
}

bool WaitsToBeTaken(const std::string& folder, const std::string& name) {
  if (queuefiles::IsHiddenName(name)) return false;
  const std::string path = files::Join(folder, name);
  if (IsSetAside(path)) return false;
  // A page held under its queue name; a page renamed in hand leaves its
  // queue name free for a new file.
  for (const auto* held : {&gInHand, &gEnded}) {
    const auto it = held->find(Key(path));
    if (it != held->end() && !IsPageInHandName(queuefiles::FileNameOf(it->second))) return false;
  }
  return true;
}

void EndPageInHand(const std::string& path) {
  for (auto* held : {&gInHand, &gEnded}) {
    const auto it = held->find(Key(path));
    if (it == held->end()) continue;
    const std::string file = it->second;
    held->erase(it);
    // Its end is recorded: a file that stays is set aside, so that no later
    // start hands it out again.
    RemoveEndedQueueFile(file, "ID91");
    return;
  }
}

std::optional<std::string> HoldEndedPage(const std::string& path) {
  const std::string key = Key(path);
  if (const auto ended = gEnded.find(key); ended != gEnded.end()) return ended->second;
  const auto it = gInHand.find(key);
  if (it == gInHand.end()) return std::nullopt;
  const std::string held = it->second;
  gEnded[key] = held;
  gInHand.erase(it);
  return held;
}

bool IsEndedPage(const std::string& path) { return gEnded.count(Key(path)) > 0; }

bool HoldEndedPageOfLastRun(const std::string& held) {
  if (!files::Exists(held) || IsSetAside(held)) return false;
  gAwaitingHandOut.erase(Key(held));
  gInHand.erase(Key(held));
  gEnded[Key(held)] = held;
  return true;
}

void ReturnPageInHand(const std::string& path, std::string* placed) {
  const auto it = gInHand.find(Key(path));
  if (it == gInHand.end()) return;
  const std::string held = it->second;
  gInHand.erase(it);
  Return(held, false, placed);
}

void ReturnPagesInHand(const std::function<bool(const std::string& folder)>& folder) {
  for (auto it = gInHand.begin(); it != gInHand.end();) {
    if (!folder(files::FolderOf(it->second))) {
      ++it;
      continue;
    }
    const std::string path = it->second;
    it = gInHand.erase(it);
    Return(path, false);
  }
}

void ReturnAllPagesInHand() {
  gInHand.clear();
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
    for (const std::string& name : files::ListFiles(folder)) {
      const std::string path = files::Join(folder, name);
      // A page whose end waits to be recorded is not sent again.
      if (IsPageInHandName(name) && !IsSetAside(path) && !gEnded.count(Key(path))) Return(path, false);
    }
  }
}

void RetryHandOuts() {
  const auto waiting = gAwaitingHandOut;
  for (const auto& [key, held] : waiting) {
    // Ended meanwhile (failed by the sweep, taken, removed by hand).
    if (!files::Exists(held) || IsSetAside(held) || gInHand.count(key) || gEnded.count(key)) {
      gAwaitingHandOut.erase(key);
      continue;
    }
    Return(held, true);
  }
}

bool AwaitsHandOut(const std::string& path) {
  const auto it = gAwaitingHandOut.find(Key(path));
  return it != gAwaitingHandOut.end() && it->second == path;
}

}  // namespace orv

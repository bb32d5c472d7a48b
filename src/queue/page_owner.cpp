#include "queue/page_owner.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/told_once.h"
#include "core/vb.h"
#include "queue/mirrors.h"
#include "queue/queue_files.h"
#include "queue/standby_markers.h"

namespace orv {

// Set and cleared by the supervision that owns the reckoning of the master's
// silence (the main window's life cycle), not by a reset of the server state.
std::function<bool()>& masterSilentHook() {
  static std::function<bool()> hook;
  return hook;
}

namespace pageowner {

namespace {

// The partner's Mode.txt is read at most once a second per folder: the pass
// runs on every tick of the queue timer, and the folder may be a share.
enum class PartnerMode { kActive, kOther, kUnread };
struct ModeSeen {
  std::string folder;
  SteadyTimePoint at{};
  PartnerMode mode = PartnerMode::kUnread;
};
ModeSeen gModeSeen;
// The looks at the partner's folder: one that hangs is not joined again.
std::vector<std::shared_ptr<FolderProbe>> gModeProbes;
// The service folders are handed over at most once a second: an output that
// still holds a page ends it or gives it back meanwhile.
SteadyTimePoint gOwnerServiceFoldersAt{};
ToldOnce gOwnerUnreachable;  // the folders last logged as not listable
ToldOnce gPartnerUnread;     // the partner folder last logged as showing no role
ToldOnce gPartnerNotActive;  // the partner folder last logged as saying it is not active
// Where the standby last saw the master active.
std::string gMasterSeenActive;
// The hand-over's log: a line at the first move, then the moves since that
// line counted in one line at most once a minute while they go on.
constexpr std::chrono::seconds kHandOverLogEvery{60};
SteadyTimePoint gHandOverLoggedAt{};
queuefiles::PagesMove gHandOverUntold;
std::string gHandOverUntoldRoute;
const StateReset kPageOwnerReset([] {
  gModeSeen = {};
  gOwnerServiceFoldersAt = SteadyTimePoint{};
  gOwnerUnreachable.Clear();
  gPartnerUnread.Clear();
  gPartnerNotActive.Clear();
  gMasterSeenActive.clear();
  gModeProbes.clear();
  gHandOverLoggedAt = SteadyTimePoint{};
  gHandOverUntold = {};
  gHandOverUntoldRoute.clear();
});

// The role a data folder's Mode.txt holds, looked at within the bound of a
// folder look: a folder that does not answer, a Mode.txt that is missing (an
// empty mount point where a share was), cannot be read or holds no role
// reads as unread, never as active.
// fresh: looked at now, whatever was seen within the last second.
PartnerMode ModeOfPartner(const std::string& dataFolder, bool fresh) {
  const SteadyTimePoint now = runtime().steadyNow();
  if (!fresh && gModeSeen.folder == dataFolder && gModeSeen.at != SteadyTimePoint{} &&
      now - gModeSeen.at < std::chrono::seconds(1))
    return gModeSeen.mode;
  const FolderLook look = LookAtFoldersBounded({dataFolder}, kFolderLookLimit, gModeProbes).front();
  PartnerMode mode = PartnerMode::kUnread;
  std::string line = look.modeLine;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (look.opens && look.readError.empty() && vb::IsNumeric(line)) {
    try {
      mode = ModeFromText(line) == kModeActiveMaster ? PartnerMode::kActive : PartnerMode::kOther;
    } catch (const vb::VbException&) {
      // A number that fits no role.
    }
  }
  gModeSeen = {dataFolder, runtime().steadyNow(), mode};
  return mode;
}

}  // namespace

bool SendsPages() { return gIsMasterServer; }

std::string OwnQueueFolder() {
  return !gIsMasterServer && !gMasterConfigured ? queuefiles::PartnerInboxFolder() : queuefiles::InboxFolder();
}

bool OwnsPagesOf(const std::string& dataFolder) {
  if (!gIsMasterServer && !gMasterConfigured) return false;
  return vb::Trim(gSecondaryPath).empty() || !files::SameFolder(dataFolder, vb::Trim(gSecondaryPath));
}

std::string MasterFolderSeenActive() {
  return gMasterSeenActive.empty() ? vb::Trim(gDatabasePath) : gMasterSeenActive;
}

void NoteMasterSeenActive(const std::string& dataFolder) {
  const std::string folder = vb::Trim(dataFolder);
  if (!folder.empty()) gMasterSeenActive = folder;
}

namespace {

// Whether the partner of route shows itself active: its Mode.txt, read within
// the bound of a folder look (now when fresh), says so, and its queue folder
// is there. A partner that shows no role at all is told once in the error log.
bool PartnerShowsActive(const Route& r, bool fresh) {
  const std::string folder = vb::Trim(r.partner);
  PartnerMode mode = ModeOfPartner(folder, fresh);
  // A Mode.txt without the queue folder beside it is no master's folder the
  // pages could go into: nothing is made there.
  if (mode == PartnerMode::kActive && fresh && !files::IsDirectory(r.to)) mode = PartnerMode::kUnread;
  switch (mode) {
    case PartnerMode::kActive:
      gPartnerUnread.Clear();
      gPartnerNotActive.Clear();
      if (!gMasterConfigured) NoteMasterSeenActive(folder);
      return true;
    case PartnerMode::kOther:
      gPartnerUnread.Clear();
      // A master that stopped, stepped down or left the folder (a Save that
      // moved its data folder) wrote so: nothing serves that queue now.
      if (gPartnerNotActive.Tell(folder))
        LogError(r.who + ": the partner's Mode.txt in " + folder +
                     " says its server is not the active master; the pages of " + r.from +
                     " stay there until it shows an active master with its queue folder.",
                 "ID91", false);
      return false;
    case PartnerMode::kUnread:
      gPartnerNotActive.Clear();
      if (gPartnerUnread.Tell(folder))
        LogError(r.who + ": the partner's data folder " + folder +
                     " shows no active master (it does not answer, or its Mode.txt is missing or cannot be read); "
                     "the pages of " + r.from + " stay there until it does.",
                 "ID91", false);
      return false;
  }
  return false;
}

void AddMove(queuefiles::PagesMove& into, const queuefiles::PagesMove& m) {
  into.inbox.moved += m.inbox.moved;
  into.waiting += m.waiting;
  into.inHand += m.inHand;
}

bool AnyMoved(const queuefiles::PagesMove& m) { return m.inbox.moved + m.waiting + m.inHand > 0; }

// The moves counted since the last line, of a route that no longer holds
// (the partner is no longer seen active, or the route changed): told in one
// line once the minute since the last line is over, or at once when force.
void TellUntoldMoves(const char* tag, bool force) {
  if (!AnyMoved(gHandOverUntold)) return;
  if (!force && gHandOverLoggedAt != SteadyTimePoint{} &&
      runtime().steadyNow() - gHandOverLoggedAt < kHandOverLogEvery)
    return;
  const size_t cut = gHandOverUntoldRoute.find(": ") + 2;
  LogError(gHandOverUntoldRoute.substr(0, cut) + gHandOverUntold.Counts() + gHandOverUntoldRoute.substr(cut) +
               ", whose Mode.txt said its server was the active master.",
           tag, false);
  gHandOverUntold = {};
  gHandOverLoggedAt = runtime().steadyNow();
}

}  // namespace

Route RouteOfPages() {
  Route r;
  std::string partnerQueue;
  if (gMasterConfigured) {
    r.from = queuefiles::InboxFolder();
    r.who = "Stepped down";
    r.partner = gSecondaryPath;
    partnerQueue = queuefiles::PartnerInboxFolder();
  } else {
    r.from = queuefiles::PartnerInboxFolder();
    r.who = "Standing by";
    r.partner = gDatabasePath;
    partnerQueue = queuefiles::InboxFolder();
    // A master not heard for the probe time may be gone: this server may
    // have to send the pages itself.
    if (masterSilentHook() && masterSilentHook()()) return r;
  }
  if (r.from.empty() || !queuefiles::PartnerFolderUsable()) return r;
  // Pages go only to a partner seen active. One that is not (stepped down,
  // standing by, shut down) sends nothing either: the pages wait here, not
  // going back and forth. One whose role cannot be read may be a share that
  // is gone: pages put there could be hidden once it is back.
  r.to = partnerQueue;
  if (!PartnerShowsActive(r, false)) r.to.clear();
  return r;
}

bool HandOverPages(const Route& route, bool inboxDue, const char* tag) {
  if (route.from.empty() || route.to.empty()) {
    TellUntoldMoves(tag, false);
    return false;
  }
  const SteadyTimePoint now = runtime().steadyNow();
  // The role read for the route may be a second old, and the partner's folder
  // may have been replaced since (a share whose mount went away): once pages
  // to move are found, the partner is looked at again, once a pass, and they
  // go only into its queue folder as it stands, which is never made.
  std::optional<bool> active;
  queuefiles::MoveTerms terms;
  terms.partnerReady = [&] {
    if (!active) active = PartnerShowsActive(route, true);
    return *active;
  };
  queuefiles::PagesMove moved;
  bool newlyUnreachable = false;
  if (gOwnerServiceFoldersAt == SteadyTimePoint{} || now - gOwnerServiceFoldersAt >= std::chrono::seconds(1)) {
    gOwnerServiceFoldersAt = now;
    moved = queuefiles::MoveServiceFolderPages(route.from, route.to, tag, terms);
    std::string unreachable;
    for (const std::string& f : moved.unreachable) unreachable += f + "\n";
    if (unreachable.empty()) gOwnerUnreachable.Clear();
    newlyUnreachable = !unreachable.empty() && gOwnerUnreachable.Tell(unreachable);
  }
  if (inboxDue) moved.inbox = queuefiles::MoveInbox(route.from, route.to, tag, terms);
  // The first move is one line; the moves that follow within a minute are
  // counted in one line once the minute is over (a partner that goes on
  // receiving pages while stepped down or standing by fills no log). Each
  // file that could not be moved is logged once on its own.
  const std::string opening = route.who + ": ";
  const std::string between = " of " + route.from + " moved into " + route.to;
  if (gHandOverUntoldRoute != opening + between) {
    TellUntoldMoves(tag, true);
    gHandOverUntoldRoute = opening + between;
    gHandOverLoggedAt = SteadyTimePoint{};
  }
  AddMove(gHandOverUntold, moved);
  const bool untold = AnyMoved(gHandOverUntold);
  const bool due = gHandOverLoggedAt == SteadyTimePoint{} || now - gHandOverLoggedAt >= kHandOverLogEvery;
  if ((untold && due) || newlyUnreachable) {
    queuefiles::PagesMove told = gHandOverUntold;
    told.unreachable = moved.unreachable;
    told.inbox.failed = moved.inbox.failed;
    told.failed = moved.failed;
    LogError(opening + told.Counts() + between + ", whose Mode.txt says its server is the active master.", tag, false);
    if (untold) gHandOverLoggedAt = now;
    gHandOverUntold = {};
  }
  return moved.inbox.held;
}

queuefiles::PagesMove MovePages(const std::string& fromQueue, const std::string& toQueue, const char* tag,
                                bool takeInHand) {
  queuefiles::MoveTerms terms;
  terms.takeInHand = takeInHand;
  return queuefiles::MoveQueuePages(fromQueue, toQueue, tag, terms);
}

}  // namespace pageowner
}  // namespace orv

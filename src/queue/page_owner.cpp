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
// kActive: it names the active master, whose queue folder is there;
// kNoQueue: it names the active master, but the queue folder beside it is
// missing; kOther: it names another role; kNoRole: the folder opens, but its
// Mode.txt is missing, cannot be read or holds no role; kUnread: the folder
// does not answer.
enum class PartnerMode { kActive, kNoQueue, kOther, kNoRole, kUnread };
struct ModeSeen {
  std::string folder;
  SteadyTimePoint at{};
  PartnerMode mode = PartnerMode::kUnread;
};
ModeSeen gModeSeen;
// The service folders are handed over at most once a second: an output that
// still holds a page ends it or gives it back meanwhile.
SteadyTimePoint gOwnerServiceFoldersAt{};
ToldOnce gOwnerUnreachable;  // the folders last logged as not listable
// Why the pages of this server stay with it while the partner shows no
// active master: the partner's folder and the cause, told once when it
// begins or changes and once when it ends.
struct KeepCause {
  std::string folder;
  PartnerMode mode = PartnerMode::kActive;  // kActive: none
  std::string who;   // the log lines' opening of the route it was told for
  std::string from;  // the queue folder whose pages stay
};
KeepCause gKeepCause;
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
  gKeepCause = {};
  gMasterSeenActive.clear();
  gHandOverLoggedAt = SteadyTimePoint{};
  gHandOverUntold = {};
  gHandOverUntoldRoute.clear();
});

// The role a look found in a data folder's Mode.txt: a folder that does not
// answer, a Mode.txt that is missing (an empty mount point where a share
// was), cannot be read or holds no role reads as unread, never as active.
PartnerMode ModeFromLook(const FolderLook& look) {
  std::string line = look.modeLine;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!look.opens || !look.readError.empty() || !vb::IsNumeric(line)) return PartnerMode::kUnread;
  try {
    return ModeFromText(line) == kModeActiveMaster ? PartnerMode::kActive : PartnerMode::kOther;
  } catch (const vb::VbException&) {
    return PartnerMode::kUnread;  // a number that fits no role
  }
}

// A partner's data folder looked at as LookAtFolder looks, and whether its
// queue folder is there: the blocking part, run away from the window's
// thread.
FolderLook LookAtPartnerFolder(const std::string& folder) {
  FolderLook look = LookAtFolder(folder);
  look.queueThere = look.opens && files::IsDirectory(queuefiles::QueueFolderOf(folder));
  return look;
}

// What a look at the partner's folder (LookAtPartnerFolder) tells of it, as
// the reason pages stay: a Mode.txt that names the active master without the
// queue folder beside it is no master's folder the pages could go into
// (nothing is made there); a folder that opens without a role is told apart
// from one that does not answer.
PartnerMode PartnerModeOf(const FolderLook& look) {
  const PartnerMode mode = ModeFromLook(look);
  if (mode == PartnerMode::kActive && !look.queueThere) return PartnerMode::kNoQueue;
  if (mode == PartnerMode::kUnread && look.opens) return PartnerMode::kNoRole;
  return mode;
}

// The partner's role, looked at within the bound of a folder look, at most
// once a second; every look of the second gives the same answer, so that the
// reason pages stay is one state.
PartnerMode ModeOfPartner(const std::string& dataFolder) {
  const SteadyTimePoint now = runtime().steadyNow();
  if (gModeSeen.folder == dataFolder && gModeSeen.at != SteadyTimePoint{} &&
      now - gModeSeen.at < std::chrono::seconds(1))
    return gModeSeen.mode;
  const PartnerMode mode = PartnerModeOf(
      LookAtFoldersBounded({dataFolder}, FolderLookLimit(), LookAtPartnerFolder).front());
  gModeSeen = {dataFolder, runtime().steadyNow(), mode};
  return mode;
}

// Why pages stay, in words.
std::string KeepCauseWords(const std::string& folder, PartnerMode mode) {
  switch (mode) {
    case PartnerMode::kNoQueue:
      return "the partner's data folder " + folder + " has no MsgQueue";
    case PartnerMode::kOther:
      return "the partner's Mode.txt in " + folder + " says its server is not the active master";
    case PartnerMode::kNoRole:
      return "the partner's data folder " + folder + " has no Mode.txt that can be read and names a role";
    case PartnerMode::kUnread:
      return "the partner's data folder " + folder + " does not answer";
    case PartnerMode::kActive:
      break;
  }
  return {};
}

// The cause told by PartnerShowsActive has ended: told once.
void TellKeepCauseEnded() {
  if (gKeepCause.mode == PartnerMode::kActive) return;
  LogError(gKeepCause.who + ": the partner's data folder " + gKeepCause.folder +
               " shows an active master with its queue folder again; the pages of " + gKeepCause.from +
               " go there.",
           "ID91", false);
  gKeepCause = {};
}

}  // namespace

bool SendsPages() { return gIsMasterServer; }

bool DataFolderIsPartners() { return !gIsMasterServer && !gMasterConfigured; }

namespace {
// Whether path lies in folder (or is it), as far as the places learned tell.
bool LiesIn(const std::string& path, const std::string& folder) {
  for (std::string at = path; !at.empty();) {
    if (SameFolderAsLearned(at, folder)) return true;
    const std::string up = files::FolderOf(at);
    if (up == at) break;
    at = up;
  }
  return false;
}
}  // namespace

std::string FolderThatMayHang(const std::string& path) {
  const std::string data = vb::Trim(gDatabasePath);
  if (!DataFolderIsPartners() && !data.empty() && LiesIn(path, data)) return {};
  for (const std::string& folder :
       {vb::Trim(gSecondaryPath), vb::Trim(MasterFolderSeenActive()), DataFolderIsPartners() ? data : std::string()})
    if (!folder.empty() && LiesIn(path, folder)) return folder;
  return {};
}

std::string OwnQueueFolder() {
  return DataFolderIsPartners() ? queuefiles::PartnerInboxFolder() : queuefiles::InboxFolder();
}

bool OwnsPagesOf(const std::string& dataFolder) {
  if (DataFolderIsPartners()) return false;
  // The partner's folder as the role of this moment says: a master's is its
  // secondary folder; a standby that took over serves its own secondary
  // folder, and its partner's is the one it took over from.
  const std::string partner = vb::Trim(gMasterConfigured ? gSecondaryPath : MasterFolderSeenActive());
  return partner.empty() || !SameFolderAsLearned(dataFolder, partner);
}

std::string MasterFolderSeenActive() {
  return gMasterSeenActive.empty() ? vb::Trim(gDatabasePath) : gMasterSeenActive;
}

void NoteMasterSeenActive(const std::string& dataFolder) {
  const std::string folder = vb::Trim(dataFolder);
  if (!folder.empty()) gMasterSeenActive = folder;
}

void LearnPairFolders() { LearnFolderPlaces({gDatabasePath, gSecondaryPath, MasterFolderSeenActive()}); }

namespace {

// Whether the partner of route shows itself active in the role mode read
// from its folder (PartnerModeOf). Why it does not is one state in the error
// log: told when it begins or its cause changes, and once when it ends.
bool PartnerShowsActive(const Route& r, PartnerMode mode) {
  const std::string folder = vb::Trim(r.partner);
  if (mode == PartnerMode::kActive) {
    if (!gMasterConfigured) NoteMasterSeenActive(folder);
    TellKeepCauseEnded();
    return true;
  }
  if (gKeepCause.folder != folder || gKeepCause.mode != mode) {
    gKeepCause = {folder, mode, r.who, r.from};
    LogError(r.who + ": " + KeepCauseWords(folder, mode) + "; the pages of " + r.from +
                 " stay there until it shows an active master with its queue folder.",
             "ID91", false);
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
  if (!PartnerShowsActive(r, ModeOfPartner(vb::Trim(r.partner)))) r.to.clear();
  return r;
}

namespace {

// What the hand-over's listing found in the folders it hands over.
struct HandOverListing {
  queuefiles::MoveListing listing;
  struct stat before {};
};

// What became of a hand-over's move: the partner's role and queue folder as
// looked at just before it, and the pages moved (none unless it showed itself
// active).
struct HandOverMove {
  FolderLook look;
  bool queueThere = false;
  bool moved = false;
  queuefiles::MoveOutcome outcome;
};

// Tells what a hand-over did (on the window's thread): the pages that could
// not be moved, the folders that could not be listed (once while they stay
// so), the first move in one line and the moves of the following minute in
// one line after it.
void TellHandOver(const Route& route, const queuefiles::MovePlan& plan, bool servicesListed,
                  const std::optional<HandOverMove>& done, const char* tag) {
  queuefiles::PagesMove moved;
  if (done && done->moved) {
    moved = queuefiles::TellMoved(plan, done->outcome, tag);
  } else if (!plan.HasPages()) {
    moved = queuefiles::TellMoved(plan, {}, tag);
  } else {
    moved.unreachable = plan.unreachable;
    moved.inbox.held = plan.inboxHeld;
  }
  if (done) {
    const PartnerMode mode = PartnerModeOf(done->look);
    gModeSeen = {vb::Trim(route.partner), runtime().steadyNow(), mode};
    PartnerShowsActive(route, mode);
  }
  bool newlyUnreachable = false;
  if (servicesListed) {
    std::string unreachable;
    for (const std::string& f : moved.unreachable) unreachable += f + "\n";
    if (unreachable.empty()) gOwnerUnreachable.Clear();
    newlyUnreachable = !unreachable.empty() && gOwnerUnreachable.Tell(unreachable);
  }
  // The first move is one line; the moves that follow within a minute are
  // counted in one line once the minute is over (a partner that goes on
  // receiving pages while stepped down or standing by fills no log). Each
  // file that could not be moved is logged once on its own.
  const SteadyTimePoint now = runtime().steadyNow();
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
}

}  // namespace

void HandOverPages(const Route& route, queuefiles::IdleListing& idle, const char* tag) {
  if (route.from.empty() || route.to.empty()) {
    TellUntoldMoves(tag, false);
    return;
  }
  const std::string share = vb::Trim(route.partner);
  const SteadyTimePoint now = runtime().steadyNow();
  // The service folders at most once a second: an output that still holds a
  // page ends it or gives it back meanwhile.
  const bool servicesDue =
      gOwnerServiceFoldersAt == SteadyTimePoint{} || now - gOwnerServiceFoldersAt >= std::chrono::seconds(1);
  if (servicesDue) gOwnerServiceFoldersAt = now;
  // The folders handed over are listed away from the window's thread (a
  // standby's own folder may be a share too: it is folder work on that
  // folder); the inbox only when it may have changed since a listing that
  // found it empty.
  const queuefiles::IdleListing last = idle;
  const std::string from = route.from;
  const std::string fromData = files::FolderOf(from);
  const std::optional<HandOverListing> listed = FolderWork<HandOverListing>(fromData, {"the hand-over's listing of " + from, true}, [last, from, now, servicesDue] {
    HandOverListing l;
    const bool inbox = !queuefiles::SkipIdleListing(last, from, l.before, now);
    l.listing = queuefiles::ListMove(from, inbox, servicesDue);
    return l;
  });
  // A folder that does not answer (told once): the pages stay.
  if (!listed) return;
  queuefiles::MovePlan plan = queuefiles::PlanMove(listed->listing, route.to, tag, {});
  plan.intoLivingPartner = true;
  if (listed->listing.inboxListed)
    queuefiles::RememberListing(idle, from, listed->before, plan.inboxHeld, runtime().steadyNow());
  if (!plan.HasPages()) {
    TellHandOver(route, plan, servicesDue, std::nullopt, tag);
    return;
  }
  // The role read for the route may be a second old, and the partner's folder
  // may have been replaced since (a share whose mount went away): once pages
  // to move are found, the partner is looked at again, and they go only into
  // its queue folder as it stands, which is never made. A move the folder
  // holds up is told once it returns.
  const auto move = [share, plan] {
    HandOverMove m;
    m.look = LookAtPartnerFolder(share);
    m.queueThere = m.look.queueThere;
    if (ModeFromLook(m.look) == PartnerMode::kActive && m.queueThere) {
      m.moved = true;
      m.outcome = queuefiles::MovePlanned(plan, queuefiles::WorkPace());
    }
    return m;
  };
  const auto late = [route, plan, servicesDue, tag](HandOverMove m) {
    TellHandOver(route, plan, servicesDue, m, tag);
  };
  if (const std::optional<HandOverMove> m =
          FolderWork<HandOverMove>(share, {"the hand-over from " + route.from + " into " + route.to, true}, move, late))
    TellHandOver(route, plan, servicesDue, m, tag);
}

void TellHandOvers(const char* tag) {
  TellUntoldMoves(tag, true);
  gKeepCause = {};
}

}  // namespace pageowner
}  // namespace orv

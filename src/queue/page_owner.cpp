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
// Where the standby last saw the master active.
std::string gMasterSeenActive;
const StateReset kPageOwnerReset([] {
  gModeSeen = {};
  gOwnerServiceFoldersAt = SteadyTimePoint{};
  gOwnerUnreachable.Clear();
  gPartnerUnread.Clear();
  gMasterSeenActive.clear();
  gModeProbes.clear();
});

// The role a data folder's Mode.txt holds, looked at within the bound of a
// folder look: a folder that does not answer, a Mode.txt that is missing (an
// empty mount point where a share was), cannot be read or holds no role
// reads as unread, never as active.
PartnerMode ModeOfPartner(const std::string& dataFolder) {
  const SteadyTimePoint now = runtime().steadyNow();
  if (gModeSeen.folder == dataFolder && gModeSeen.at != SteadyTimePoint{} &&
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

Route RouteOfPages() {
  Route r;
  std::string partnerData;
  std::string partnerQueue;
  if (gMasterConfigured) {
    r.from = queuefiles::InboxFolder();
    r.who = "Stepped down";
    partnerData = gSecondaryPath;
    partnerQueue = queuefiles::PartnerInboxFolder();
  } else {
    r.from = queuefiles::PartnerInboxFolder();
    r.who = "Standing by";
    partnerData = gDatabasePath;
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
  const std::string folder = vb::Trim(partnerData);
  switch (ModeOfPartner(folder)) {
    case PartnerMode::kActive:
      gPartnerUnread.Clear();
      if (!gMasterConfigured) NoteMasterSeenActive(folder);
      r.to = partnerQueue;
      break;
    case PartnerMode::kOther:
      gPartnerUnread.Clear();
      break;
    case PartnerMode::kUnread:
      if (gPartnerUnread.Tell(folder))
        LogError(r.who + ": the partner's data folder " + folder +
                     " shows no active master (it does not answer, or its Mode.txt is missing or cannot be read); "
                     "the pages of " + r.from + " stay there until it does.",
                 "ID91", false);
      break;
  }
  return r;
}

bool HandOverPages(const Route& route, bool inboxDue, const char* tag) {
  if (route.from.empty() || route.to.empty()) return false;
  const SteadyTimePoint now = runtime().steadyNow();
  queuefiles::PagesMove moved;
  bool newlyUnreachable = false;
  if (gOwnerServiceFoldersAt == SteadyTimePoint{} || now - gOwnerServiceFoldersAt >= std::chrono::seconds(1)) {
    gOwnerServiceFoldersAt = now;
    // What the active master sent from its mirrors at its take-over has
    // gone out: it ends here, never handed over to go out again.
    mirrors::EndPagesSentFromMirrors(route.from, route.to, tag);
    moved = queuefiles::MoveServiceFolderPages(route.from, route.to, tag);
    std::string unreachable;
    for (const std::string& f : moved.unreachable) unreachable += f + "\n";
    if (unreachable.empty()) gOwnerUnreachable.Clear();
    newlyUnreachable = !unreachable.empty() && gOwnerUnreachable.Tell(unreachable);
  }
  if (inboxDue) moved.inbox = queuefiles::MoveInbox(route.from, route.to, tag);
  // One move, one line; each file that could not be moved is logged once on
  // its own.
  if (moved.inbox.moved + moved.waiting + moved.inHand > 0 || newlyUnreachable)
    LogError(route.who + ": " + moved.Counts() + " of " + route.from + " moved into " + route.to +
                 ", whose Mode.txt says its server is the active master.",
             tag, false);
  return moved.inbox.held;
}

queuefiles::PagesMove MovePages(const std::string& fromQueue, const std::string& toQueue, const char* tag) {
  return queuefiles::MoveQueuePages(fromQueue, toQueue, tag);
}

}  // namespace pageowner
}  // namespace orv

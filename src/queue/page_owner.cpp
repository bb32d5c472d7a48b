#include "queue/page_owner.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/told_once.h"
#include "core/vb.h"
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
struct ModeSeen {
  std::string folder;
  SteadyTimePoint at{};
  bool active = false;
};
ModeSeen gModeSeen;
// The service folders are handed over at most once a second: an output that
// still holds a page ends it or gives it back meanwhile.
SteadyTimePoint gOwnerServiceFoldersAt{};
ToldOnce gOwnerUnreachable;  // the folders last logged as not listable
const StateReset kPageOwnerReset([] {
  gModeSeen = {};
  gOwnerServiceFoldersAt = SteadyTimePoint{};
  gOwnerUnreachable.Clear();
});

// Whether the server of a data folder is the active master as its Mode.txt
// says. A folder without a readable role (a pair set up before the markers,
// a marker being replaced) says nothing against it.
bool ActiveMasterOf(const std::string& dataFolder) {
  const SteadyTimePoint now = runtime().steadyNow();
  if (gModeSeen.folder == dataFolder && gModeSeen.at != SteadyTimePoint{} &&
      now - gModeSeen.at < std::chrono::seconds(1))
    return gModeSeen.active;
  const std::optional<uint8_t> mode = PeekModeFile(dataFolder);
  gModeSeen = {dataFolder, now, !mode || *mode == kModeActiveMaster};
  return gModeSeen.active;
}

}  // namespace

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
  // A partner that is not active (stepped down, standing by, shut down)
  // sends nothing either: the pages wait here, not going back and forth.
  if (!ActiveMasterOf(vb::Trim(partnerData))) return r;
  r.to = partnerQueue;
  return r;
}

bool HandOverPages(const Route& route, bool inboxDue, const char* tag) {
  if (route.from.empty() || route.to.empty()) return false;
  const SteadyTimePoint now = runtime().steadyNow();
  if (gOwnerServiceFoldersAt == SteadyTimePoint{} || now - gOwnerServiceFoldersAt >= std::chrono::seconds(1)) {
    gOwnerServiceFoldersAt = now;
    const queuefiles::PagesMove moved = queuefiles::MoveServiceFolderPages(route.from, route.to, tag);
    std::string unreachable;
    for (const std::string& f : moved.unreachable) unreachable += f + "\n";
    if (unreachable.empty()) gOwnerUnreachable.Clear();
    const bool newlyUnreachable = !unreachable.empty() && gOwnerUnreachable.Tell(unreachable);
    // Each file that could not be moved is logged once on its own.
    if (moved.waiting + moved.inHand > 0 || newlyUnreachable)
      LogError(route.who + ": " + moved.Counts() + " of " + route.from + " handed to the active partner's " +
                   route.to + ".",
               tag, false);
  }
  if (!inboxDue) return false;
  const queuefiles::InboxMove moved = queuefiles::MoveInbox(route.from, route.to, tag);
  if (moved.moved > 0)
    LogError(route.who + ": " + std::to_string(moved.moved) + " queue file(s) of " + route.from +
                 " handed to the active partner's inbox " + route.to + ".",
             tag, false);
  return moved.held;
}

queuefiles::PagesMove MovePages(const std::string& fromQueue, const std::string& toQueue, const char* tag) {
  return queuefiles::MoveQueuePages(fromQueue, toQueue, tag);
}

}  // namespace pageowner
}  // namespace orv

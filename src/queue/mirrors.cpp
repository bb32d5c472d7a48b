#include "queue/mirrors.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "queue/inbox.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"

namespace orv::mirrors {

namespace {

constexpr const char* kMirrorTag = "ID91";
// A mirror is removed by a pass only when its copy was missing at two
// passes this far apart: a copy renamed while a folder is listed (taken in
// hand, handed out again) may be missed by one listing.
constexpr std::chrono::seconds kSweepEvery{1};

SteadyTimePoint gLastSweep{};
// Mirrors whose copy a pass missed: when it first missed it.
std::map<std::string, SteadyTimePoint> gCopyMissed;
// Mirrors that could not be removed, told once each.
std::set<std::string> gRemovalTold;
// The last pass found mirrors in the partner's mirror folder.
bool gMirrorsLeft = false;
// The bounded look at the partner's mirror folder: one that hangs is not
// joined again, and the pass goes on without it.
std::vector<std::shared_ptr<FolderProbe>> gMirrorProbes;
const StateReset kMirrorsReset([] {
  gLastSweep = SteadyTimePoint{};
  gCopyMissed.clear();
  gRemovalTold.clear();
  gMirrorsLeft = false;
  gMirrorProbes.clear();
});

// The folder below queue that folder is, as written in folder ("Widearea",
// "SerialOut/COM001"; empty for queue itself, the inbox); nothing for its
// mirror folder and any folder not below it.
std::optional<std::string> SubFolderOf(const std::string& folder, const std::string& queue) {
  if (queue.empty() || folder.empty()) return std::nullopt;
  const std::string key = files::FolderKey(folder);
  const std::string queueKey = files::FolderKey(queue);
  if (key == queueKey) return std::string();
  if (key.size() <= queueKey.size() + 1 || key.compare(0, queueKey.size() + 1, queueKey + "/") != 0)
    return std::nullopt;
  // As the copy's folder spells it where it starts as queue does.
  std::string sub = folder.compare(0, queue.size() + 1, queue + "/") == 0 ? folder.substr(queue.size() + 1)
                                                                            : key.substr(queueKey.size() + 1);
  while (!sub.empty() && sub.back() == '/') sub.pop_back();
  if (sub.empty() || vb::UCase(sub.substr(0, sub.find('/'))) == "MIRROR") return std::nullopt;
  return sub;
}

// The mirror folder of the sub folder sub of the partner's queue folder.
std::string PartnerMirrorFolder(const std::string& sub) {
  const std::string root = MirrorFolderOf(queuefiles::PartnerInboxFolder());
  return sub.empty() ? root : files::Join(root, sub);
}

// The folders below a queue folder that hold copies, with the inbox itself
// (""): where mirrors lie below the mirror folder.
std::vector<std::string> CopyFolderNames(const std::string& queueFolder) {
  std::vector<std::string> subs{std::string()};
  for (const std::string& sub : ServiceFolderNames(queueFolder)) subs.push_back(sub);
  return subs;
}

// folder/sub, each level matched without regard to case; folder for "".
std::string Below(const std::string& folder, const std::string& sub) {
  return sub.empty() ? folder : files::ResolvePathNoCase(folder, sub);
}

// name with the two letters of its kind replaced by kind.
std::string WithKind(const std::string& name, const std::string& kind) {
  if (!queuefiles::HasQueueKind(name) || kind.size() != 2) return name;
  return name.substr(0, name.size() - 3) + kind + name.substr(name.size() - 1);
}

// What ties a mirror to its copy: the name without regard to case or kind.
std::string TieKey(const std::string& name) {
  const std::string upper = vb::UCase(name);
  if (!queuefiles::HasQueueKind(upper)) return upper;
  return upper.substr(0, upper.size() - 3) + upper.substr(upper.size() - 1);
}

// The mirror files of a folder: queue names, not hidden.
std::vector<std::string> MirrorsIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : files::ListFiles(folder))
    if (!queuefiles::IsHiddenName(name) && queuefiles::HasQueueKind(name)) out.push_back(name);
  return out;
}

// Removes the mirror at path; a failure is logged once. True when it is gone.
bool RemoveMirror(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
    gRemovalTold.erase(path);
    return true;
  }
  const vb::VbError e = vb::ErrorFromErrno(errno, path);
  if (gRemovalTold.insert(path).second)
    LogError("Mirror copy " + queuefiles::FileNameOf(path) + " cannot be removed from " + files::FolderOf(path) +
                 " (" + e.text() + "); it is never sent while its writer lives.",
             kMirrorTag, false);
  return false;
}

}  // namespace

std::string MirrorFolderOf(const std::string& queueFolder) {
  return queueFolder.empty() ? std::string() : files::Join(queueFolder, "Mirror");
}

std::string PrepareMirror(const std::string& copyPath, const std::string& kind) {
  const std::optional<std::string> sub = SubFolderOf(files::FolderOf(copyPath), queuefiles::InboxFolder());
  if (!sub || !queuefiles::PartnerFolderUsable()) return {};
  const std::string folder = PartnerMirrorFolder(*sub);
  queuefiles::MakeFolderBelow(vb::Trim(gSecondaryPath), folder);
  return files::Join(folder, WithKind(queuefiles::FileNameOf(copyPath), kind));
}

void WriteMirror(const std::string& copyPath, const std::string& kind, const std::string& bytes) {
  const std::string path = PrepareMirror(copyPath, kind);
  // Replaces only a mirror of a page that has ended: this server's file has
  // the name now, so no page of it lives.
  if (!path.empty()) files::WriteFileAtomic(path, bytes);
}

void RetractMirrorOf(const std::string& path) {
  // Whatever the option says now: a mirror written while it was on outlives
  // no page. With it off the partner's folder is touched at a page's end
  // only while the last pass found mirrors there.
  if ((!gSystemSettings.UseRemoteFolder && !gMirrorsLeft) || !queuefiles::PartnerFolderUsable()) return;
  const std::optional<std::string> sub = SubFolderOf(files::FolderOf(path), queuefiles::InboxFolder());
  if (!sub) return;
  const std::string name = QueueNameOf(path);
  if (!queuefiles::HasQueueKind(name)) return;
  const std::string folder = PartnerMirrorFolder(*sub);
  RemoveMirror(files::Join(folder, name));
  // A spoken copy's mirror holds the text to speak; an operator's voice
  // message keeps the kind of its recording there.
  const std::string kind = vb::UCase(queuefiles::Tail(name).substr(1, 2));
  if (kind == "WA") RemoveMirror(files::Join(folder, WithKind(name, "NP")));
  if (kind == "WA" && sub->empty()) RemoveMirror(files::Join(folder, WithKind(name, "VO")));
}

void SweepMirrors() {
  // Whatever the option says now: mirrors written while it was on go as
  // their pages do.
  if (!queuefiles::PartnerFolderUsable()) {
    gCopyMissed.clear();
    return;
  }
  const SteadyTimePoint now = runtime().steadyNow();
  if (gLastSweep != SteadyTimePoint{} && now - gLastSweep < kSweepEvery) return;
  gLastSweep = now;
  const std::string own = queuefiles::InboxFolder();
  const std::string root = MirrorFolderOf(queuefiles::PartnerInboxFolder());
  // The folder in use that does not answer holds nothing that can be told;
  // the partner's folder is looked at within the bound of a folder look.
  const std::vector<FolderLook> looks = LookAtFoldersBounded({root, own}, kFolderLookLimit, gMirrorProbes);
  if (!looks[0].opens || !looks[1].opens) {
    gCopyMissed.clear();
    return;
  }
  std::map<std::string, SteadyTimePoint> missed;
  bool left = false;
  for (const std::string& sub : CopyFolderNames(root)) {
    const std::string mirrorFolder = Below(root, sub);
    const std::vector<std::string> mirrored = MirrorsIn(mirrorFolder);
    if (mirrored.empty()) continue;
    left = true;
    const std::string copyFolder = Below(own, sub);
    int error = 0;
    const std::vector<std::string> copies = files::ListFiles(copyFolder, &error);
    if (error != 0) continue;  // cannot be listed: the mirrors stay
    std::set<std::string> held;
    // A page marked as ended (its archive line waiting) is no longer held.
    for (const std::string& c : copies)
      if (!IsEndedPageName(c)) held.insert(TieKey(QueueNameOf(c)));
    for (const std::string& name : mirrored) {
      if (held.count(TieKey(name))) continue;
      const std::string path = files::Join(mirrorFolder, name);
      const auto first = gCopyMissed.find(path);
      if (first == gCopyMissed.end() || now - first->second < kSweepEvery) {
        missed[path] = first == gCopyMissed.end() ? now : first->second;
        continue;
      }
      if (!RemoveMirror(path)) continue;
      if (gMasterConfigured)
        LogError("Mirror copy " + name + " in " + mirrorFolder + " was retracted: its page has left " + copyFolder +
                     " (it has ended, or was handed to the active server).",
                 kMirrorTag, false);
      else
        LogError("Mirror copy " + name + " in " + mirrorFolder + " was dropped unsent: the master's " + copyFolder +
                     " holds its page no longer (sent, failed or handed over).",
                 kMirrorTag, false);
    }
  }
  gCopyMissed.swap(missed);
  gMirrorsLeft = left;
}

std::string TakenMirrors::Counts() const {
  if (dropped + sent + failed == 0) return {};
  std::string text = " Mirror copies: " + std::to_string(dropped) +
                     " dropped (their pages were in the former master's folders or had ended there), " +
                     std::to_string(sent) + " moved into the inbox to be sent";
  if (failed > 0) text += ", " + std::to_string(failed) + " could not be moved";
  return text + ".";
}

TakenMirrors TakeOverMirrors(const std::string& formerQueue, bool formerReachable, const std::string& queue,
                             const char* tag) {
  TakenMirrors r;
  const std::string root = MirrorFolderOf(queue);
  if (root.empty() || !files::IsDirectory(root)) return r;
  const bool formerListable = formerReachable && !formerQueue.empty() && files::IsDirectory(formerQueue);
  for (const std::string& sub : CopyFolderNames(root)) {
    const std::string mirrorFolder = Below(root, sub);
    const std::vector<std::string> mirrored = MirrorsIn(mirrorFolder);
    if (mirrored.empty()) continue;
    int error = formerListable ? 0 : -1;
    if (formerListable) files::ListFiles(Below(formerQueue, sub), &error);
    if (error == 0) {
      // The take-over's move takes the copy from there, or it has ended.
      for (const std::string& name : mirrored)
        if (RemoveMirror(files::Join(mirrorFolder, name))) ++r.dropped;
      continue;
    }
    const queuefiles::InboxMove moved = queuefiles::MoveInbox(mirrorFolder, queue, tag);
    r.sent += moved.moved;
    r.failed += moved.failed;
  }
  return r;
}

}  // namespace orv::mirrors

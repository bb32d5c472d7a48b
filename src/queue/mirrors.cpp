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
#include "core/work_scope.h"
#include "queue/inbox.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"

namespace orv::mirrors {

namespace {

constexpr const char* kMirrorTag = "ID91";
// Mirrors are written, retracted and swept in the partner's folder as work
// that may be dropped while it does not answer: nothing needs a mirror, and
// the sweep sets right what a dropped retraction left.
const FolderPiece kMirrorWork{"a mirror", true};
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
const StateReset kMirrorsReset([] {
  gLastSweep = SteadyTimePoint{};
  gCopyMissed.clear();
  gRemovalTold.clear();
  gMirrorsLeft = false;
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

// Removes the mirror at path: 0 once it is gone, else the errno. Touches the
// disk only.
int UnlinkMirror(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// Tells a mirror that could not be removed (error), once; true when it is
// gone.
bool TellRemoval(const std::string& path, int error) {
  if (error == 0) {
    gRemovalTold.erase(path);
    return true;
  }
  if (gRemovalTold.insert(path).second)
    LogError("Mirror copy " + queuefiles::FileNameOf(path) + " cannot be removed from " + files::FolderOf(path) +
                 " (" + vb::ErrorFromErrno(error, path).text() + "); it is never sent while its writer lives.",
             kMirrorTag, false);
  return false;
}

// The secondary folder, into which this server's mirrors go.
std::string SecondaryFolder() { return vb::Trim(gSecondaryPath); }

// The path of the mirror of the copy at copyPath with kind; empty when it
// has none (a copy outside the queue folder, no partner's folder).
std::string MirrorPathOf(const std::string& copyPath, const std::string& kind) {
  const std::optional<std::string> sub = SubFolderOf(files::FolderOf(copyPath), queuefiles::InboxFolder());
  if (!sub || !queuefiles::PartnerFolderUsable()) return {};
  return files::Join(PartnerMirrorFolder(*sub), WithKind(queuefiles::FileNameOf(copyPath), kind));
}

// A mirror written once its folder answered again that could not be written.
void TellLateMirrorFailure(const std::string& copyPath, const std::string& path, const vb::VbError& e) {
  LogError(vb::VbError{e.number, e.description + " (mirror of queue file " + copyPath + " into " +
                                     files::FolderOf(path) + ", once its folder answered)"},
           kMirrorTag);
}

// What a pass over the partner's mirror folder found and did.
struct Sweep {
  bool looked = false;  // both folders are there
  bool left = false;    // mirrors lie in the mirror folder
  std::map<std::string, SteadyTimePoint> missed;
  struct Removed {
    std::string name, mirrorFolder, copyFolder;
    int error = 0;
  };
  std::vector<Removed> removed;
};

// The pass itself, on the disk only: each mirror of root (the partner's
// mirror folder) whose copy own (the data folder's queue folder) holds
// neither waiting nor in hand, missed already by a pass (missedBefore) a
// second or more before now, is removed.
Sweep SweepFolders(const std::string& own, const std::string& root, SteadyTimePoint now,
                   const std::map<std::string, SteadyTimePoint>& missedBefore) {
  Sweep r;
  // The folder in use that is not there holds nothing that can be told.
  if (!files::IsDirectory(root) || !files::IsDirectory(own)) return r;
  r.looked = true;
  for (const std::string& sub : CopyFolderNames(root)) {
    const std::string mirrorFolder = Below(root, sub);
    const std::vector<std::string> mirrored = MirrorsIn(mirrorFolder);
    if (mirrored.empty()) continue;
    r.left = true;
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
      const auto first = missedBefore.find(path);
      if (first == missedBefore.end() || now - first->second < kSweepEvery) {
        r.missed[path] = first == missedBefore.end() ? now : first->second;
        continue;
      }
      r.removed.push_back({name, mirrorFolder, copyFolder, UnlinkMirror(path)});
    }
  }
  return r;
}

// Tells what a pass did, and keeps what it missed for the next.
void TellSweep(const Sweep& r, bool master) {
  if (!r.looked) {
    gCopyMissed.clear();
    return;
  }
  for (const Sweep::Removed& m : r.removed) {
    if (!TellRemoval(files::Join(m.mirrorFolder, m.name), m.error)) continue;
    if (master)
      LogError("Mirror copy " + m.name + " in " + m.mirrorFolder + " was retracted: its page has left " +
                   m.copyFolder + " (it has ended, or was handed to the active server).",
               kMirrorTag, false);
    else
      LogError("Mirror copy " + m.name + " in " + m.mirrorFolder + " was dropped unsent: the master's " +
                   m.copyFolder + " holds its page no longer (sent, failed or handed over).",
               kMirrorTag, false);
  }
  gCopyMissed = r.missed;
  gMirrorsLeft = r.left;
}

}  // namespace

std::string MirrorFolderOf(const std::string& queueFolder) {
  return queueFolder.empty() ? std::string() : files::Join(queueFolder, "Mirror");
}

void WriteMirror(const std::string& copyPath, const std::string& kind, const std::string& bytes,
                 bool whenPartnerThere) {
  const std::vector<std::optional<vb::VbError>> errors = WriteMirrors({{copyPath, kind, bytes}}, whenPartnerThere);
  if (!errors.empty() && errors.front()) throw vb::VbException(*errors.front());
}

std::vector<std::optional<vb::VbError>> WriteMirrors(const std::vector<MirrorOf>& mirrors, bool whenPartnerThere) {
  using Errors = std::vector<std::optional<vb::VbError>>;
  std::vector<std::string> paths;
  bool any = false;
  for (const MirrorOf& m : mirrors) {
    paths.push_back(m.copyPath.empty() ? std::string() : MirrorPathOf(m.copyPath, m.kind));
    any = any || !paths.back().empty();
  }
  if (!any) return Errors(mirrors.size());
  const std::string share = SecondaryFolder();
  const std::string partnerQueue = queuefiles::PartnerInboxFolder();
  // Written away from the window's thread, made durable together; one of an
  // ended page under the name gives way (this server's file has the name
  // now, so no page of it lives). A mirror that waited for its folder is
  // written only for the role and the folders it was made for: once a
  // take-over, a step-down or a Save changed them, it is not written.
  struct Written {
    bool changed = false;
    Errors errors;
  };
  WorkScope scope("The mirror copy waiting for " + share, kMirrorTag);
  const auto write = [share, partnerQueue, paths, mirrors, whenPartnerThere, scope] {
    Written w;
    w.errors.resize(paths.size());
    Errors& errors = w.errors;
    if (!scope.Unchanged()) {
      w.changed = true;
      return w;
    }
    // An unreachable partner folder is no error here: the partner is down.
    if (whenPartnerThere && !files::IsDirectory(partnerQueue)) return w;
    files::DurableGroup group;
    std::vector<std::optional<size_t>> added(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      if (paths[i].empty()) continue;
      try {
        queuefiles::MakeFolderBelow(share, files::FolderOf(paths[i]));
        added[i] = group.Add(files::FolderOf(paths[i]), mirrors[i].bytes.data(), mirrors[i].bytes.size());
      } catch (const vb::VbException& e) {
        errors[i] = e.error;
      }
    }
    group.Sync();
    for (size_t i = 0; i < paths.size(); ++i) {
      if (!added[i]) continue;
      try {
        files::Placed placed = group.Place(*added[i], paths[i]);
        if (placed.naming() == files::Naming::kNotMade) {
          ::unlink(paths[i].c_str());
          placed = group.Place(*added[i], paths[i]);
        }
        switch (placed.naming()) {
          case files::Naming::kMade:
            break;
          case files::Naming::kNotMade:
            errors[i] = vb::ErrorFromErrno(EEXIST, paths[i]);
            break;
          case files::Naming::kNotKnown:
            // Told in its own words: the mirror may be there.
            errors[i] = placed.doubt();
            break;
        }
      } catch (const vb::VbException& e) {
        errors[i] = e.error;
      }
    }
    group.Finish();
    return w;
  };
  const auto late = [mirrors, paths, scope](Written w) mutable {
    if (w.changed) scope.TellStopped();
    for (size_t i = 0; i < w.errors.size(); ++i)
      if (w.errors[i]) TellLateMirrorFailure(mirrors[i].copyPath, paths[i], *w.errors[i]);
  };
  // A folder that does not answer gets no mirror now; one that answers late
  // gets what waited.
  const std::optional<Written> now = FolderWork<Written>(share, kMirrorWork, write, late);
  if (!now) return Errors(mirrors.size());
  if (now->changed) scope.TellStopped();
  return now->errors;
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
  std::vector<std::string> paths{files::Join(folder, name)};
  // A spoken copy's mirror holds the text to speak; an operator's voice
  // message keeps the kind of its recording there.
  const std::string kind = vb::UCase(queuefiles::Tail(name).substr(1, 2));
  if (kind == "WA") paths.push_back(files::Join(folder, WithKind(name, "NP")));
  if (kind == "WA" && sub->empty()) paths.push_back(files::Join(folder, WithKind(name, "VO")));
  const auto remove = [paths] {
    std::vector<int> errors;
    for (const std::string& p : paths) errors.push_back(UnlinkMirror(p));
    return errors;
  };
  const auto tell = [paths](std::vector<int> errors) {
    for (size_t i = 0; i < paths.size() && i < errors.size(); ++i) TellRemoval(paths[i], errors[i]);
  };
  // Not retracted while the folder does not answer: the pass retracts it
  // once it does (its page has left this server's folder by then).
  if (const std::optional<std::vector<int>> errors = FolderWork<std::vector<int>>(SecondaryFolder(), kMirrorWork, remove, tell))
    tell(*errors);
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
  const bool master = gMasterConfigured;
  // The partner's folder: the secondary one on a master, the master's (the
  // data folder) on a standby.
  const std::string share = vb::Trim(master ? gSecondaryPath : gDatabasePath);
  const auto sweep = [own, root, now, missed = gCopyMissed] { return SweepFolders(own, root, now, missed); };
  const auto tell = [master](Sweep r) { TellSweep(r, master); };
  if (const std::optional<Sweep> r = FolderWork<Sweep>(share, kMirrorWork, sweep, tell))
    TellSweep(*r, master);
  else
    gCopyMissed.clear();  // a folder that does not answer holds nothing that can be told
}

std::string TakenMirrors::Counts() const {
  if (dropped + sent + failed == 0) return {};
  std::string text = " Mirror copies: " + std::to_string(dropped) +
                     " dropped (their pages were in the former master's folders or had ended there), " +
                     std::to_string(sent) + " moved into the inbox to be sent";
  if (failed > 0) text += ", " + std::to_string(failed) + " could not be moved";
  return text + ".";
}

std::vector<std::string> MirroredFolders(const std::string& queue) {
  std::vector<std::string> out;
  const std::string root = MirrorFolderOf(queue);
  if (root.empty() || !files::IsDirectory(root)) return out;
  for (const std::string& sub : CopyFolderNames(root))
    if (!MirrorsIn(Below(root, sub)).empty()) out.push_back(sub);
  return out;
}

bool FormerFolderListable(const std::string& formerQueue, const std::string& sub) {
  if (formerQueue.empty() || !files::IsDirectory(formerQueue)) return false;
  int error = 0;
  files::ListFiles(Below(formerQueue, sub), &error);
  return error == 0;
}

TakenMirrors TakeOverMirrors(const std::string& queue, const std::function<bool(const std::string& sub)>& listable,
                             const char* tag) {
  TakenMirrors r;
  const std::string root = MirrorFolderOf(queue);
  if (root.empty() || !files::IsDirectory(root)) return r;
  for (const std::string& sub : CopyFolderNames(root)) {
    const std::string mirrorFolder = Below(root, sub);
    const std::vector<std::string> mirrored = MirrorsIn(mirrorFolder);
    if (mirrored.empty()) continue;
    if (listable(sub)) {
      // The take-over's move takes the copy from there, or it has ended.
      for (const std::string& name : mirrored) {
        const std::string path = files::Join(mirrorFolder, name);
        if (TellRemoval(path, UnlinkMirror(path))) ++r.dropped;
      }
      continue;
    }
    const queuefiles::InboxMove moved = queuefiles::MoveInbox(mirrorFolder, queue, tag);
    r.sent += moved.moved;
    r.failed += moved.failed;
  }
  return r;
}

}  // namespace orv::mirrors

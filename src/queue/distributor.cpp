#include "queue/distributor.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alerts/alert_codes.h"
#include "alerts/recipients.h"
#include "core/delay.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/told_once.h"
#include "core/vb.h"
#include "queue/inbox.h"
#include "queue/mirrors.h"
#include "queue/page_owner.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"
#include "queue/queue_sweep.h"
#include "queue/speech_hooks.h"

namespace orv {

namespace {

constexpr const char* kDistributorTag = "ID91";

bool gDistributing = false;
// A full disk is logged once until a file is distributed again, not at every
// tick that finds it still full.
ToldOnce gDiskFull;
// Likewise a device file that cannot be read: logged once until a file is
// distributed again.
ToldOnce gDeviceFileUnreadable;
// The last listing of the inbox (or of the folder whose pages a server that
// is not the active master hands over) that found no queue file.
queuefiles::IdleListing gIdleListing;
const StateReset kDistributorReset([] {
  gDistributing = false;
  gDiskFull.Clear();
  gDeviceFileUnreadable.Clear();
  gIdleListing = {};
});

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsKind(const DeviceRecord& d, const char* type, const char* receiver) {
  return d.DeviceType == type && d.ReceiverType == receiver;
}
bool IsUserRecordedKind(const DeviceRecord& d) {
  return IsKind(d, "1", "3") || IsKind(d, "7", "2") || IsKind(d, "4", "5");
}
bool IsTextToSpeechKind(const DeviceRecord& d) {
  return IsKind(d, "1", "4") || IsKind(d, "7", "3") || IsKind(d, "4", "6");
}

void LogStep(const vb::VbError& e) { LogError(e, kDistributorTag); }

template <typename F>
bool Step(F&& f) {
  try {
    f();
    return true;
  } catch (const vb::VbException& e) {
    LogStep(e.error);
  } catch (const std::exception& e) {
    LogStep(vb::VbError{51, e.what()});
  }
  return false;
}

// Run-time error 61 (Disk full) stands for no space and for an exhausted quota.
constexpr int kDiskFull = 61;

// Like Step, but returns the error number of the failure (0 when none).
// A disk that is still full is not logged again. what, when given, says
// which file went where, after the error.
template <typename F>
int StepError(F&& f, const std::string& what = {}) {
  auto log = [&](vb::VbError e) {
    if (!what.empty()) e.description += " (" + what + ")";
    LogStep(e);
  };
  try {
    f();
    return 0;
  } catch (const vb::VbException& e) {
    if (!(e.error.number == kDiskFull && gDiskFull.told())) log(e.error);
    return e.error.number;
  } catch (const std::exception& e) {
    log(vb::VbError{51, e.what()});
    return 51;
  }
}

// No block is left for this user in the folder's file system.
bool FolderIsFull(const std::string& folder) {
  struct statvfs v;
  return ::statvfs(folder.c_str(), &v) == 0 && v.f_bavail == 0;
}

// What a look-up of one device found. A device file that cannot be read
// (missing for a moment, an I/O error) says nothing about the device, so the
// message must wait rather than be dropped.
enum class Lookup { kFound, kAbsent, kUnreadable };

Lookup ReadDevice(const std::string& id, DeviceRecord& out) {
  std::vector<DeviceRecord> found;
  const bool inUse = GetDevice(found, id, false);
  // An answered look-up leaves one record, in use or not; a failed read none.
  if (found.size() != 1) return Lookup::kUnreadable;
  // Also a record not in use: a failure describes the page by it.
  out = found[0];
  return inUse ? Lookup::kFound : Lookup::kAbsent;
}

bool DeviceFileReadable() {
  return !gDatabasePath.empty() && ::access(DeviceFilePath().c_str(), R_OK) == 0;
}

std::string DeviceIdFromValue(const std::string& field) {
  return vb::ZeroPad(static_cast<long long>(vb::Val(field)), 4);
}

struct InboxFile {
  std::string folder;
  std::string name;
  std::string path;
  std::string kind;    // "NP", "VO" or "WA" (upper case)
  int digit = 0;       // priority digit of the name
  std::string source;  // characters 11-15
};

// Writes one copy for a target into the service folder, as ClaimAndWrite
// answers it: *written the full path of the copy (made), or of the copy
// whose naming is not known. A text the speech engine could not speak
// leaves the engine's words in *unspoken.
files::Placed WriteTargetCopy(const InboxFile& in, const DeviceRecord& target, const std::string& folder,
                              const std::string& text, const std::string& line, int priority, std::string* written,
                              std::string* unspoken) {
  const std::string pagerNo = target.PagerNo;
  if (IsUserRecordedKind(target) || (IsTextToSpeechKind(target) && in.kind != "NP")) {
    const std::string bytes = queuefiles::ReadWholeFile(in.path);
    return queuefiles::ClaimAndWrite(folder, [&](const std::string& d) {
      return queuefiles::QueueFileName(pagerNo, d, in.source, in.kind, priority);
    }, bytes, written);
  }
  if (IsTextToSpeechKind(target)) {
    // Spoken into a file of the inbox first, then placed under the voice name.
    // The spoken file's name begins with a dot and matches no queue pattern:
    // a crash before it is removed leaves no second message in the inbox,
    // only a temporary file that a later start-up removes.
    const std::string finalPath = queuefiles::PickFreeName(folder, [&](const std::string& d) {
      return queuefiles::QueueFileName(pagerNo, d, in.source, "WA", priority);
    });
    const std::string temp = files::Join(in.folder, ".~tmp-speech-" + queuefiles::BaseName(finalPath));
    const size_t voicesBefore = gSpeechVoices.size();
    std::string why;
    const bool spoken = SpeakToFile(text, temp, gSystemSettings.TTSVoiceSpeed, false, true, &why);
    if (!spoken) *unspoken = why;
    // The engine names the voice after the file it wrote; the output asks for
    // it under the name of the copy.
    auto nameVoice = [&](const std::string& copy) {
      const std::string tempBase = queuefiles::BaseName(temp);
      for (size_t i = voicesBefore; i < gSpeechVoices.size();) {
        if (gSpeechVoices[i].Name != tempBase) {
          ++i;
        } else if (copy.empty()) {
          gSpeechVoices.erase(gSpeechVoices.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          gSpeechVoices[i++].Name = queuefiles::BaseName(copy);
        }
      }
    };
    if (!spoken && !files::Exists(temp) && FolderIsFull(in.folder)) {
      nameVoice({});
      throw vb::VbException(vb::MakeError(kDiskFull));
    }
    files::Placed placed = files::Placed::NotMade(EEXIST);
    try {
      const std::string bytes = queuefiles::ReadWholeFile(temp);
      *written = finalPath;
      placed = files::WriteFileExclusive(finalPath, bytes.data(), bytes.size());
      if (placed.naming() == files::Naming::kNotMade) {
        // Taken meanwhile by another writer: a new name, same content.
        placed = queuefiles::ClaimAndWrite(folder, [&](const std::string& d) {
          return queuefiles::QueueFileName(pagerNo, d, in.source, "WA", priority);
        }, bytes, written);
      }
    } catch (...) {
      nameVoice({});
      if (files::Exists(temp)) Step([&] { queuefiles::DeleteFileForce(temp); });
      throw;
    }
    // A copy whose naming is not known keeps the voice under its name,
    // should the names tell it was made.
    switch (placed.naming()) {
      case files::Naming::kMade:
      case files::Naming::kNotKnown:
        nameVoice(*written);
        break;
      case files::Naming::kNotMade:
        nameVoice({});
        break;
    }
    Step([&] { queuefiles::DeleteFileForce(temp); });
    return placed;
  }
  return queuefiles::ClaimAndWrite(folder, [&](const std::string& d) {
    return queuefiles::QueueFileName(pagerNo, d, in.source, in.kind, priority);
  }, line + "\r\n", written);
}

// The mirror of a device's first copy, written (its path) into the partner's
// mirror folder under the copy's name: the first copy's text line, or the
// bytes of the inbox file for the user-recorded kinds. A copy that could
// not be written has no mirror.
void MirrorCopy(const InboxFile& in, const DeviceRecord& target, const std::string& line, const std::string& written) {
  if (written.empty()) return;
  const std::string bytes = IsUserRecordedKind(target) ? queuefiles::ReadWholeFile(in.path) : line + "\r\n";
  mirrors::WriteMirror(written, in.kind, bytes);
}

// The targets of a message (the addressed device, or the device that stands
// in for it, or the members of its group; group set for members), or why it
// has none: `dropped` names the reason; an unreadable device file leaves the
// message waiting.
Lookup ExpandTargets(const DeviceRecord& addressed, std::vector<DeviceRecord>& targets, std::string& dropped,
                     bool& group) {
  group = false;
  DeviceRecord current = addressed;
  if (addressed.OnCall == "Y") {
    const std::string onCall = GetOnCallDevice(addressed.SpareCode);
    if (vb::Val(onCall) != 0) {
      const Lookup found = ReadDevice(DeviceIdFromValue(onCall), current);
      if (found != Lookup::kFound) {
        dropped = "the device on call, " + DeviceIdFromValue(onCall) + ", is not in the device file";
        return found;
      }
    }
  }
  if (vb::Val(addressed.DivertTo) > 0) {
    DeviceRecord diverted;
    const Lookup found = ReadDevice(DeviceIdFromValue(addressed.DivertTo), diverted);
    if (found != Lookup::kFound) {
      dropped = "the device it is diverted to, " + DeviceIdFromValue(addressed.DivertTo) + ", is not in the device file";
      return found;
    }
    current = diverted;
  }
  if (current.IsGroup == "Y") {
    std::vector<DeviceRecord> members;
    if (!GetGroupMembers(members, current.GroupNo)) {
      dropped = "group " + vb::Trim(current.GroupNo) + " has no member in use";
      return DeviceFileReadable() ? Lookup::kAbsent : Lookup::kUnreadable;
    }
    std::vector<DeviceRecord> all, confirmable, others;
    SortDeviceRecordsForSending(members, all, confirmable, others);
    targets.clear();
    for (size_t i = 1; i < others.size(); ++i) targets.push_back(others[i]);
    for (size_t i = 1; i < confirmable.size(); ++i) targets.push_back(confirmable[i]);
    group = true;
    return Lookup::kFound;
  }
  targets.assign(1, current);
  return Lookup::kFound;
}

// What became of an inbox file.
enum class Outcome {
  kHandled,     // distributed or failed; the file is gone
  kLeft,        // left for a later pass (half-written while young)
  kDiskFull,    // a copy found no space: the file stays and the pass stops
  kSteppedDown,  // the server stepped down: the file stays and the pass stops
  kInHand        // a copy written, its pause due: the file is kept in hand for the next tick
};

int32_t DeviceNumber(const DeviceRecord& d) { return static_cast<int32_t>(vb::Val(d.PagerNo)); }

// Why a target's service gives it no queue folder.
std::string NoFolderWhy(const DeviceRecord& target) {
  const std::string& s = target.Service;
  if (s == "S" || s == "T")
    return "device " + target.PagerNo + " has no serial port to send through (Send via None)";
  return "device " + target.PagerNo + " uses service \"" + s + "\", which has no output";
}

// A network alert is delivered once it lies in the shared folder that the
// servers watch: its copy there is the page sent.
bool IsNetworkAlert(const DeviceRecord& target) { return target.Service == "M"; }

// What became of one target of a page: a failure with its reason, or a
// network alert posted (its text as posted).
struct TargetEnd {
  int32_t deviceNo = 0;
  FailureReason reason = FailureReason::kDeviceNA;
  std::string why;
  std::string text;  // the page a failure or a posted alert shows
  bool posted = false;
  const DeviceRecord* device = nullptr;  // its record as read, when at hand (it outlives the end)
};

// Tells the ends of a message of the inbox, its file going with the last of
// them: the lines are written first, and the file goes once every line is
// written. One whose line cannot be written has ended all the same: it is
// marked so in the inbox (never distributed or handed to the other server
// again) until its lines are written.
void EndInboxMessage(const InboxFile& in, const std::vector<TargetEnd>& ends) {
  PageEndsTogether together(in.path, true);
  for (const TargetEnd& end : ends) {
    if (end.posted) {
      ReportSentPage(in.path, end.deviceNo, end.text, in.source);
    } else {
      ReportFailedPage(in.path, end.deviceNo, end.text, end.reason, end.why, kDistributorTag, end.device);
    }
  }
}

// A copy whose naming answered an error that the names there did not settle
// (files::TellWhenPlacingSettles): what they told once a later look did, and
// the name it was to take.
struct CopySettling {
  std::optional<files::Naming> naming;
  std::string to;
};

// What the file layer records of such a copy, for a restart: the inbox
// file, its target and its copy (by their places in the file's order).
std::string CopyRecordWords(const std::string& path, size_t target, int copy) {
  return path + "\t" + std::to_string(target) + "\t" + std::to_string(copy);
}

// A copy an earlier run left unsettled, once the names told this run: the
// file is distributed from there (the copies before it were written then).
struct ResumedCopy {
  size_t target = 0;
  int copy = 0;
  files::Naming naming = files::Naming::kNotKnown;
  std::string to;
};
std::map<std::string, ResumedCopy> gResumedCopies;  // by inbox file

const files::TellAfterRestart kTellCopyAfterRestart("copy", [](files::Naming naming, const std::string& to,
                                                           const std::string& words) {
  const size_t second = words.rfind('\t');
  const size_t first = second == std::string::npos || second == 0 ? std::string::npos : words.rfind('\t', second - 1);
  if (first == std::string::npos) return;
  ResumedCopy resumed;
  resumed.target = static_cast<size_t>(std::strtoul(words.c_str() + first + 1, nullptr, 10));
  resumed.copy = static_cast<int>(std::strtol(words.c_str() + second + 1, nullptr, 10));
  resumed.naming = naming;
  resumed.to = to;
  gResumedCopies[words.substr(0, first)] = resumed;
});

// Whether a copy of the inbox file at path that an earlier run wrote awaits
// its settling: the file is not distributed meanwhile.
bool CopyAwaitsSettling(const std::string& path) {
  for (const auto& [to, words] : files::RecordedPlacings("copy"))
    if (words.rfind(path + "\t", 0) == 0) return true;
  return false;
}

// An inbox file whose copies are being written, one copy per pause: the
// distributor keeps it in hand from tick to tick, so that the pause between
// two copies is a step resumed at a later tick, never a wait inside the pass.
// It stays in the inbox until its last copy is durable and its ends are told.
struct FileInHand {
  InboxFile in;
  DeviceRecord addressed;
  std::string text;
  std::vector<DeviceRecord> targets;
  bool group = false;
  int basePriority = 0;
  size_t target = 0;  // the target whose copies are being written
  int copies = 0;     // its copies (0 while it is not begun)
  int copy = 0;       // its next copy
  bool live = false;  // its copy is the live voice message
  bool lostReported = false;
  // A copy written, or a page of a target that failed.
  bool ended = false;
  // Told only when the page is done with for good: a file dropped from the
  // hand for a full disk or a step-down stays for a later pass or for the
  // partner, which then tells each target's end itself.
  std::vector<TargetEnd> ends;
  std::vector<std::string> writtenFolders;
  // The current copy's naming, while the names have not settled it: the file
  // stays in hand, and nothing more is written or ended, until they tell.
  std::shared_ptr<CopySettling> copySettling;
  // Where an earlier run stopped on a copy left unsettled.
  std::optional<ResumedCopy> resume;

  // A target's page as its copy holds it (a member of a group of another
  // type gets its own alert): a failure shows that page.
  std::string TargetText(const DeviceRecord& t) const {
    std::string prepared = text;
    if (addressed.DeviceType == "6" && prepared.find(kTextMarker) == std::string::npos)
      prepared = EmailSubjectText(addressed) + std::string(kTextMarker) + prepared;
    return MergeDeviceCodes(addressed, t, prepared);
  }
  // What a failure of a target shows: the page as queued for the device
  // addressed itself, as its copy would have held it for any other target.
  std::string FailedText(const DeviceRecord& t) const { return t.PagerNo == addressed.PagerNo ? text : TargetText(t); }
};

std::optional<FileInHand> gInHand;
// The 20-tick pause after each copy written: it paces the transmitters. No
// copy, of the file in hand or of the next file, is written before it ends.
// It comes before the next copy, so that an inbox file goes as soon as its
// last copy is durable: a kill in the pause that follows leaves nothing to
// send twice.
clsDelay gPause;
bool gPauseDue = false;
// A copy is being written (the message loop may be served inside it), and
// an orderly stop asked meanwhile that the rest be written at once.
bool gWritingCopies = false;
bool gFinishAtOnce = false;
const StateReset kFileInHandReset([] {
  gInHand.reset();
  gResumedCopies.clear();
  gPause = clsDelay();
  gPauseDue = false;
  gWritingCopies = false;
  gFinishAtOnce = false;
});

bool Pausing() { return gPauseDue && !gPause.DelayExpired(); }

void LogSteppedDown(const FileInHand& h) {
  LogError("Stepped down while distributing queue file " + h.in.name +
               ": no further copy is written; it stays in the inbox for the active partner.",
           kDistributorTag, false);
}

// Writes the copies of the file in hand, from where it stands: paced, up to
// the next pause (kInHand: the next tick goes on once it has ended); else all
// that are left, at once. At the last copy the file's ends are told and it
// leaves the inbox (kHandled).
Outcome WriteCopies(FileInHand& h, bool paced) {
  const InboxFile& in = h.in;
  const std::string& name = in.name;
  struct Writing {
    Writing() { gWritingCopies = true; }
    ~Writing() { gWritingCopies = false; }
  } writing;
  while (h.target < h.targets.size()) {
    const DeviceRecord& target = h.targets[h.target];
    const std::string folder = ServiceFolderFor(target);
    if (h.copies == 0) {
      // A target's end carries its record as read here: its failure row and
      // archive line need not read it again.
      if (folder.empty()) {
        h.ends.push_back(
            {DeviceNumber(target), FailureReason::kTxNA, NoFolderWhy(target), h.FailedText(target), false, &target});
        h.ended = true;
        ++h.target;
        continue;
      }
      const bool served = (vb::Val(target.PagerNo) != 0 && target.Active == "Y" && target.Deleted == "N") ||
                          (vb::Val(target.PagerNo) == 0 && StartsWith(in.source, "PS"));
      if (!served) {
        // An inactive member is left out of its group's pages; a device
        // addressed itself (or standing in for it) that takes no page fails.
        if (!(h.group && target.Active != "Y")) {
          h.ends.push_back({DeviceNumber(target), FailureReason::kDeviceNA,
                            vb::Val(target.PagerNo) == 0 ? "the built-in default device takes only the server's own pages"
                            : target.Active != "Y"       ? "device " + target.PagerNo + " is not active"
                                                         : "device " + target.PagerNo + " is deleted",
                            h.FailedText(target), false, &target});
          h.ended = true;
        }
        ++h.target;
        continue;
      }
      h.live = IsKind(target, "1", "3") && gLiveVoiceState == LiveVoiceState::kQueued && in.path == gLiveVoiceFile;
      h.copies = h.live ? 1 : 1 + target.Repeat;
      h.copy = 0;
      h.lostReported = false;
    }
    if (h.copy >= h.copies) {
      ++h.target;
      h.copies = 0;
      continue;
    }
    if (paced && !gFinishAtOnce && Pausing()) return Outcome::kInHand;
    // A step-down (in the pause before) ends the file here: no copy is
    // written after it, and the file goes to the partner with the rest of
    // the inbox, which sends it whole (its first copies may go twice).
    if (!gIsMasterServer) {
      LogSteppedDown(h);
      return Outcome::kSteppedDown;
    }
    if (h.resume) {
      // The copies before it were written by the run that left it.
      if (h.target < h.resume->target || (h.target == h.resume->target && h.copy < h.resume->copy)) {
        h.ended = true;
        ++h.copy;
        continue;
      }
      if (h.target == h.resume->target && h.copy == h.resume->copy)
        h.copySettling = std::make_shared<CopySettling>(CopySettling{h.resume->naming, h.resume->to});
      h.resume.reset();
    }
    const int n = h.copy;
    const std::string prepared = h.TargetText(target);
    const int priority = target.Priority != 0 ? target.Priority : h.basePriority;
    const std::string line = n >= 1 ? prepared + " (#" + std::to_string(n) + ")" : prepared;
    const std::string copyWords = "the copy of queue file " + name + " for device " + target.PagerNo;
    std::string written;
    std::string unspoken;
    int failure = 0;
    // Whether the copy took its name cannot be known: it is neither written
    // again nor ended as lost.
    bool notKnown = false;
    bool settled = false;
    if (h.copySettling) {
      if (!h.copySettling->naming) return Outcome::kInHand;  // the names have not told yet
      const files::Naming naming = *h.copySettling->naming;
      const std::string to = h.copySettling->to;
      h.copySettling.reset();
      queuefiles::PlacementSettled(in.path);
      switch (naming) {
        case files::Naming::kMade:
          written = to;
          settled = true;
          break;
        case files::Naming::kNotMade:
          LogError("The copy of queue file " + name + " for device " + target.PagerNo + " was not written into " +
                       folder + " after all (a later look found that it never took its name): it is written again.",
                   kDistributorTag, false);
          break;
        case files::Naming::kNotKnown:
          notKnown = true;
          settled = true;
          break;
      }
    }
    if (!settled) {
      std::optional<vb::VbError> mayBeMade;
      failure = StepError(
          [&] {
            // The whole path: a data folder not made through Configure may lack MsgQueue/SerialOut.
            queuefiles::MakeFolderBelow(vb::Trim(gDatabasePath), folder);
            std::string copy;
            const files::Placed placed =
                WriteTargetCopy(in, target, folder, prepared, line, priority, &copy, &unspoken);
            switch (placed.naming()) {
              case files::Naming::kMade:
                written = copy;
                break;
              case files::Naming::kNotMade:
                throw vb::VbException(queuefiles::NoQueueNameClaimed(folder));
              case files::Naming::kNotKnown:
                mayBeMade = placed.doubt();
                break;
            }
          },
          "copy of queue file " + in.path + " into " + folder);
      if (mayBeMade) {
        // Its naming may have been made: the names settle it at a later
        // pass, the file held in hand meanwhile, never distributed again.
        auto settling = std::make_shared<CopySettling>();
        if (files::TellWhenPlacingSettles(
                *mayBeMade,
                [settling](files::Naming naming, const std::string& to) {
                  settling->naming = naming;
                  settling->to = to;
                },
                "copy", CopyRecordWords(in.path, h.target, h.copy))) {
          h.copySettling = settling;
          queuefiles::TellPlacementNotKnown(in.path, copyWords + " was written into " + folder, *mayBeMade,
                                            kDistributorTag);
          return Outcome::kInHand;
        }
        // A call past its bound, which nothing settles later.
        notKnown = true;
      }
    }
    if (notKnown)
      LogError("Whether " + copyWords + " was written into " + folder +
                   " cannot be known: its naming answered an error and nothing left there can tell; it is not written "
                   "again: if the page did not come, send it again.",
               kDistributorTag, false);
    if (h.live && !written.empty()) gLiveVoiceFile = written;

    // The partner gets a mirror of the first copy only: a mirror that a
    // take-over sends goes through its distributor, with the device's
    // repeats, so a mirror of every repeat would go out (1 + repeats)
    // times over. The page never waits for its mirror: one that cannot be
    // written (the partner's disk full, its share not answering) is
    // logged, and the copy goes on as written.
    if (n == 0 && failure != kDiskFull && !h.live && gSystemSettings.UseRemoteFolder &&
        queuefiles::PartnerFolderUsable())
      StepError([&] { MirrorCopy(in, target, line, written); },
                "mirror of queue file " + in.path + " into " +
                    mirrors::MirrorFolderOf(queuefiles::PartnerInboxFolder()));
    if (failure == kDiskFull) {
      // Nothing is lost: the message stays in the inbox and the next pass
      // starts it again (the copies made so far may then go out twice).
      if (gDiskFull.Tell())
        LogError("No space left for the copies of queue file " + name +
                     "; distribution stops and the message stays in the inbox for the next pass.",
                 kDistributorTag);
      return Outcome::kDiskFull;
    }
    if (!written.empty()) {
      if (std::find(h.writtenFolders.begin(), h.writtenFolders.end(), folder) == h.writtenFolders.end())
        h.writtenFolders.push_back(folder);
      if (IsNetworkAlert(target)) h.ends.push_back({DeviceNumber(target), {}, {}, line, true});
    } else if (!h.lostReported && !notKnown) {
      // The copy for this target could not be written (logged above):
      // its page is lost, and the Failed Messages report says so, with the
      // speech engine's words when it could not speak the text.
      if (!unspoken.empty())
        h.ends.push_back({DeviceNumber(target), FailureReason::kTxNA,
                          "its copy for device " + target.PagerNo + " could not be spoken: " + unspoken,
                          h.FailedText(target) + " - not spoken: " + unspoken, false});
      else
        h.ends.push_back({DeviceNumber(target), FailureReason::kTxNA,
                          (IsNetworkAlert(target) ? "its network alert for device " : "its copy for device ") +
                              target.PagerNo + " could not be written into " + folder,
                          h.FailedText(target), false});
      h.lostReported = true;
    }
    h.ended = true;
    ++h.copy;
    gPause.InitDelay(20);
    gPauseDue = true;
  }
  if (!h.ended)
    h.ends.push_back(
        {DeviceNumber(h.addressed), FailureReason::kDeviceNA, "no member of its group is active", h.text, {}});
  // The copies' names are on disk before the message leaves the inbox. A
  // message with ends to tell is taken in hand first, never to be distributed
  // again, and goes once the archive lines of all its ends are written (it
  // stays in hand, across a stop too, while one of them waits); one without
  // goes at once (or is set aside).
  for (const std::string& f : h.writtenFolders) files::SyncFolder(f);
  // The queue writer's mirror of the inbox file gives way to the copies'.
  mirrors::RetractMirrorOf(in.path);
  if (h.ends.empty())
    RemoveEndedQueueFile(in.path, kDistributorTag);
  else
    EndInboxMessage(in, h.ends);
  return Outcome::kHandled;
}

// The next copies of the file in hand, once its pause has ended; the hand
// is empty again when the file is done with (or stays in the inbox).
Outcome ResumeFileInHand() {
  // Taken away meanwhile (by hand, or moved by a Save): nothing of it is
  // ended here.
  if (::access(gInHand->in.path.c_str(), F_OK) != 0) {
    // A look that failed tells nothing: the file stays in hand.
    if (errno != ENOENT) return Outcome::kInHand;
    LogError("Queue file " + gInHand->in.name + " left the inbox while its copies were being written: no further copy is written.",
             kDistributorTag, false);
    gInHand.reset();
    return Outcome::kHandled;
  }
  const Outcome outcome = WriteCopies(*gInHand, true);
  if (outcome != Outcome::kInHand) gInHand.reset();
  return outcome;
}

Outcome DistributeFile(const std::string& inbox, const std::string& name) {
  if (!queuefiles::HasQueueKind(name)) return Outcome::kHandled;
  InboxFile in;
  in.folder = inbox;
  in.name = name;
  in.path = files::Join(inbox, name);
  const std::string tail = queuefiles::Tail(name);
  in.kind = tail.substr(1, 2);
  in.digit = static_cast<int>(vb::Val(tail.substr(3, 1)));
  in.source = vb::Mid(name, 11, 5);
  // A message that can reach no device ends here: archived as a failed page
  // with its reason (the text of a text file), shown on the monitors and
  // logged once, the file removed. device, when given, is the record of the
  // device it is for as read already.
  // The first line of a text file, read once: by the test of a file still
  // being written below when that read it, else as it is asked for.
  std::optional<std::string> firstLine;
  bool firstLineCut = false;
  auto readFirstLine = [&](bool* cut) {
    if (!firstLine) firstLine = queuefiles::ReadFirstLine(in.path, &firstLineCut);
    if (cut) *cut = firstLineCut;
    return *firstLine;
  };
  auto fail = [&](FailureReason reason, const std::string& why, const DeviceRecord* device) {
    std::string failedText;
    if (in.kind == "NP") {
      try {
        failedText = readFirstLine(nullptr);
      } catch (const vb::VbException&) {
        // Told as a page without text.
      }
    }
    EndInboxMessage(in, {{DeviceNumberOfQueueName(name), reason, why, failedText, false, device}});
    return Outcome::kHandled;
  };
  auto waitForDeviceFile = [&] {
    if (gDeviceFileUnreadable.Tell())
      LogError("Queue file " + name + " waits in the inbox: the device file cannot be read.", kDistributorTag, false);
    return Outcome::kLeft;
  };

  // One look at the file: whether it is there, and its age and size for the
  // test of a file still being written.
  struct stat st;
  if (::stat(in.path.c_str(), &st) != 0) return Outcome::kHandled;  // taken away since the listing
  // A name claimed whose file has not come yet, or an empty file just made:
  // its writer is at it.
  if (queuefiles::IsInTheMaking(st, runtime().now())) return Outcome::kLeft;
  if (IsSetAside(in.path)) return Outcome::kLeft;                    // distributed already
  // A copy of it that an earlier run wrote awaits its settling.
  if (CopyAwaitsSettling(in.path)) {
    queuefiles::TellPlacementNotKnown(in.path, "a copy of queue file " + name + " was written before the stop",
                                      vb::VbError{files::kPlacementUnsettledError,
                                                  "its naming was left unsettled, and its folder is looked at again"},
                                      kDistributorTag);
    return Outcome::kLeft;
  }
  // Ended here already, its archive line waiting (kept under its queue name).
  if (!WaitsToBeTaken(inbox, name)) return Outcome::kLeft;
  if (IsEndedPage(in.path)) {
    // A page of this queue name has ended here and waits for its archive
    // line: this one takes new digits first (the next pass distributes it),
    // so that its end is never told under the other's name.
    std::string placed;
    const files::Placed e = queuefiles::RenameToFreeName(in.path, inbox, name, &placed);
    if (e.naming() == files::Naming::kMade)
      LogError("Queue file " + name + " has the name of a page in " + inbox +
                   " that has ended and waits for its archive line: it waits as " + queuefiles::FileNameOf(placed) +
                   ".",
               kDistributorTag, false);
    // Not known: the next pass finds it under a free name or under this one.
    if (e.naming() == files::Naming::kNotKnown)
      queuefiles::TellPlacementNotKnown(in.path, "queue file " + name + " of " + inbox + " took a free name", e.doubt(),
                                        kDistributorTag);
    else
      queuefiles::PlacementSettled(in.path);
    return Outcome::kLeft;
  }
  if (!queuefiles::IsWellFormedName(name))
    return fail(FailureReason::kDeviceNA, "its name does not have the form of a queue file name", nullptr);
  // Another program's file that is still being written: its first line has
  // no end yet. Our own writers rename whole files into place.
  if (in.kind == "NP" && queuefiles::IsYoungHalfWritten(in.path, st, runtime().now(), &firstLine, &firstLineCut))
    return Outcome::kLeft;
  DeviceRecord addressed;
  if (StartsWith(in.source, "PU"))
    return fail(FailureReason::kDeviceNA, "its source " + in.source + " is one that this server does not send",
                nullptr);
  switch (ReadDevice(vb::Left(name, 4), addressed)) {
    case Lookup::kFound:
      break;
    case Lookup::kAbsent:
      return fail(FailureReason::kDeviceNA, "device " + vb::Left(name, 4) + " is not in the device file", &addressed);
    case Lookup::kUnreadable:
      return waitForDeviceFile();
  }
  const int basePriority = addressed.Priority != 0 ? addressed.Priority : in.digit;

  std::vector<DeviceRecord> targets;
  std::string dropped;
  bool group = false;
  switch (ExpandTargets(addressed, targets, dropped, group)) {
    case Lookup::kFound:
      break;
    case Lookup::kAbsent:
      return fail(FailureReason::kDeviceNA, dropped, nullptr);
    case Lookup::kUnreadable:
      return waitForDeviceFile();
  }

  std::string text;
  if (in.kind == "NP") {
    // A text that cannot be read is not sent as an empty page.
    bool cut = false;
    try {
      text = readFirstLine(&cut);
    } catch (const vb::VbException& e) {
      return fail(FailureReason::kDeviceNA, "its text cannot be read (" + e.error.text() + ")", &addressed);
    }
    if (cut)
      LogError("Queue file " + name + ": the first line is longer than " + std::to_string(queuefiles::kMaxFirstLine) +
                   " bytes; sent cut there.",
               kDistributorTag);
  } else {
    text = "Voice Message";
  }

  FileInHand hand;
  hand.in = in;
  hand.addressed = addressed;
  hand.text = text;
  hand.targets = std::move(targets);
  hand.group = group;
  hand.basePriority = basePriority;
  if (const auto resumed = gResumedCopies.find(in.path); resumed != gResumedCopies.end()) {
    hand.resume = resumed->second;
    gResumedCopies.erase(resumed);
    queuefiles::PlacementSettled(in.path);
  }
  gInHand = std::move(hand);
  return WriteCopies(*gInHand, true);
}

}  // namespace

std::string ServiceFolderFor(const DeviceRecord& device) {
  const std::string data = vb::Trim(gDatabasePath);
  if (data.empty()) return {};
  const std::string& s = device.Service;
  std::string sub;
  if (s == "1" || s == "2" || s == "3" || s == "4") {
    sub = "MsgQueue/PCCardTX/TX" + s;
  } else if (s == "W") {
    sub = "MsgQueue/Widearea";
  } else if (s == "L") {
    sub = "MsgQueue/Leased";
  } else if (s == "N") {
    sub = "MsgQueue/TNPP";
  } else if (s == "S" || s == "T") {
    if (device.SendViaPort == 0) return {};
    sub = "MsgQueue/SerialOut/COM" + vb::ZeroPad(device.SendViaPort, 3);
  } else if (s == "A") {
    sub = "MsgQueue/AudioOut";
  } else if (s == "P") {
    sub = "MsgQueue/PABXOut";
  } else if (s == "E") {
    sub = "MsgQueue/Email";
  } else if (s == "M") {
    sub = "Global/NetworkAlert";
  } else {
    return {};
  }
  return files::Join(data, sub);
}

void DistributeQueue() {
  if (gDistributing) return;
  gDistributing = true;
  try {
    mirrors::SweepMirrors();
    if (!gIsMasterServer) {
      // A step-down between two copies: the file in hand goes to the
      // partner with the rest of the inbox.
      if (gInHand) {
        LogSteppedDown(*gInHand);
        gInHand.reset();
      }
      // A server that is not the active master sends nothing: its pages go to
      // the active master, or wait here while it sees none.
      pageowner::HandOverPages(pageowner::RouteOfPages(), gIdleListing, kDistributorTag);
    } else if (!Pausing()) {
      bool goOn = true;
      if (gInHand) {
        const Outcome outcome = ResumeFileInHand();
        if (outcome == Outcome::kHandled) {
          gDiskFull.Clear();
          gDeviceFileUnreadable.Clear();
        }
        goOn = outcome == Outcome::kHandled && !Pausing();
      }
      const std::string inbox = queuefiles::InboxFolder();
      struct stat before;
      if (goOn && !inbox.empty() &&
          !queuefiles::SkipIdleListing(gIdleListing, inbox, before, runtime().steadyNow())) {
        std::vector<std::string> names = queuefiles::ListInbox(inbox, kDistributorTag);
        bool held = false;
        for (const std::string& name : names) {
          held = true;
          if (!gIsMasterServer) break;  // stepped down while the loop was served
          const Outcome outcome = DistributeFile(inbox, name);
          if (outcome != Outcome::kInHand) gInHand.reset();
          if (outcome == Outcome::kHandled) {
            gDiskFull.Clear();
            gDeviceFileUnreadable.Clear();
          }
          // A copy written: its pause comes before any further copy, and
          // a later tick goes on (with the file in hand, or the next file).
          if (outcome != Outcome::kHandled && outcome != Outcome::kLeft) break;
          if (Pausing()) break;
          // After every file, also one dropped unsent: a full inbox of
          // dead messages must not hold up the other timers.
          runtime().pumpEvents();
          // Another waiting pass fell due meanwhile (the hot-standby
          // supervision, the minute schedule): it is held until this pass
          // returns, so the pass ends here, between two files, and the next
          // tick lists the inbox again. A step-down that the supervision
          // finds thus comes after the file in hand, not after the whole
          // inbox listed at the start.
          if (runtime().waitingPassHeld()) break;
        }
        queuefiles::RememberListing(gIdleListing, inbox, before, held, runtime().steadyNow());
      }
    }
  } catch (const vb::VbException& e) {
    LogStep(e.error);
  } catch (const std::exception& e) {
    LogStep(vb::VbError{51, e.what()});
  }
  gDistributing = false;
}

bool DistributorHoldsFile() { return gInHand.has_value() || Pausing(); }

void FinishFileInHand() {
  if (!gInHand) return;
  // Asked from inside a copy (the message loop served there): that copy's
  // step writes the rest as it returns.
  if (gWritingCopies) {
    gFinishAtOnce = true;
    return;
  }
  if (!gIsMasterServer) {
    LogSteppedDown(*gInHand);
  } else if (gInHand->copySettling && !gInHand->copySettling->naming) {
    LogError("Queue file " + gInHand->in.name + " stays in the inbox at the stop: whether its copy for device " +
                 gInHand->targets[gInHand->target].PagerNo +
                 " was written is not known yet; the next start goes on with it from that copy once its folder "
                 "tells.",
             kDistributorTag, false);
  } else if (::access(gInHand->in.path.c_str(), F_OK) == 0) {
    // Whatever comes of it, the file is done with here: ended, or left in
    // the inbox for the next start (a full disk).
    WriteCopies(*gInHand, false);
  }
  gInHand.reset();
}

}  // namespace orv

#include "queue/distributor.h"

#include <string>
#include <vector>

#include "alerts/recipients.h"
#include "core/delay.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"
#include "queue/speech_hooks.h"

namespace orv {

namespace {

constexpr const char* kDistributorTag = "ID91";
constexpr const char* kQueuePatterns[] = {"*.NP*", "*.VO*", "*.WA*"};

bool gDistributing = false;
const StateReset kReset([] { gDistributing = false; });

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

bool MatchesQueuePattern(const std::string& name) {
  if (queuefiles::IsHiddenName(name)) return false;  // another program's file before its rename
  for (const char* p : kQueuePatterns)
    if (files::MatchPattern(name, p)) return true;
  return false;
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

// Deletes every queue file of an inbox that this server must not send.
void ClearInbox(const std::string& folder) {
  if (folder.empty()) return;
  for (const std::string& name : files::ListFiles(folder)) {
    if (!MatchesQueuePattern(name)) continue;
    Step([&] { queuefiles::DeleteFileForce(files::Join(folder, name)); });
  }
}

bool ReadDevice(const std::string& id, DeviceRecord& out) {
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, id, false) || found.empty()) return false;
  out = found[0];
  return true;
}

std::string DeviceIdFromValue(const std::string& field) {
  return vb::ZeroPad(static_cast<long long>(vb::Val(field)), 4);
}

// The 20-tick pause after each served copy: it paces the transmitters.
void PauseBetweenCopies() {
  clsDelay delay;
  delay.InitDelay(20);
  while (!delay.DelayExpired()) runtime().waitEvents(50);
}

struct InboxFile {
  std::string folder;
  std::string name;
  std::string path;
  std::string kind;    // "NP", "VO" or "WA" (upper case)
  int digit = 0;       // priority digit of the name
  std::string source;  // characters 11-15
};

// Writes one copy for a target: returns the full path of the copy written in
// the service folder (empty when none was written).
std::string WriteTargetCopy(const InboxFile& in, const DeviceRecord& target, const std::string& folder,
                            const std::string& text, const std::string& line, int priority) {
  const std::string pagerNo = target.PagerNo;
  if (IsUserRecordedKind(target) || (IsTextToSpeechKind(target) && in.kind != "NP")) {
    const std::string bytes = queuefiles::ReadWholeFile(in.path);
    return queuefiles::ClaimAndWrite(folder, [&](const std::string& d) {
      return queuefiles::QueueFileName(pagerNo, d, in.source, in.kind, priority);
    }, bytes);
  }
  if (IsTextToSpeechKind(target)) {
    // Spoken into a file of the inbox first, then placed under the voice name.
    // That file lies in the inbox under the voice name for a moment: a
    // name that a queue file of the inbox already has is not used, so that
    // no message there is overwritten.
    std::string finalPath, temp;
    do {
      finalPath = queuefiles::PickFreeName(folder, [&](const std::string& d) {
        return queuefiles::QueueFileName(pagerNo, d, in.source, "WA", priority);
      });
      temp = files::Join(in.folder, queuefiles::FileNameOf(finalPath));
    } while (files::Exists(temp));
    SpeakToFile(text, temp, gSystemSettings.TTSVoiceSpeed, false, true);
    std::string written;
    Step([&] {
      const std::string bytes = queuefiles::ReadWholeFile(temp);
      if (files::WriteFileExclusive(finalPath, bytes.data(), bytes.size())) {
        written = finalPath;
      } else {
        // Taken meanwhile by another writer: a new name, same content.
        written = queuefiles::ClaimAndWrite(folder, [&](const std::string& d) {
          return queuefiles::QueueFileName(pagerNo, d, in.source, "WA", priority);
        }, bytes);
        gSpeechVoices.push_back({0, queuefiles::BaseName(written), text, true});
      }
    });
    Step([&] { queuefiles::DeleteFileForce(temp); });
    return written;
  }
  return queuefiles::ClaimAndWrite(folder, [&](const std::string& d) {
    return queuefiles::QueueFileName(pagerNo, d, in.source, in.kind, priority);
  }, line + "\r\n");
}

// The mirror keeps the digits of the copy it mirrors (localDigits, empty when
// that copy could not be written) unless the partner already has that name.
void MirrorCopy(const InboxFile& in, const DeviceRecord& target, const std::string& line, int priority,
                const std::string& localDigits) {
  const std::string partnerInbox = queuefiles::PartnerInboxFolder();
  queuefiles::MakeLastLevel(partnerInbox);
  auto makeName = [&](const std::string& d) {
    return queuefiles::QueueFileName(target.PagerNo, d, in.source, in.kind, priority);
  };
  const std::string bytes = IsUserRecordedKind(target) ? queuefiles::ReadWholeFile(in.path) : line + "\r\n";
  if (!localDigits.empty() &&
      files::WriteFileExclusive(files::Join(partnerInbox, makeName(localDigits)), bytes.data(), bytes.size()))
    return;
  queuefiles::ClaimAndWrite(partnerInbox, makeName, bytes);
}

// The targets of a message: the addressed device, or the device that stands
// in for it, or the members of its group. False drops the message.
bool ExpandTargets(const DeviceRecord& addressed, std::vector<DeviceRecord>& targets) {
  DeviceRecord current = addressed;
  if (addressed.OnCall == "Y") {
    const std::string onCall = GetOnCallDevice(addressed.SpareCode);
    if (vb::Val(onCall) != 0 && !ReadDevice(DeviceIdFromValue(onCall), current)) return false;
  }
  if (vb::Val(addressed.DivertTo) > 0) {
    DeviceRecord diverted;
    if (!ReadDevice(DeviceIdFromValue(addressed.DivertTo), diverted)) return false;
    current = diverted;
  }
  if (current.IsGroup == "Y") {
    std::vector<DeviceRecord> members;
    if (!GetGroupMembers(members, current.GroupNo)) return false;
    std::vector<DeviceRecord> all, confirmable, others;
    SortDeviceRecordsForSending(members, all, confirmable, others);
    targets.clear();
    for (size_t i = 1; i < others.size(); ++i) targets.push_back(others[i]);
    for (size_t i = 1; i < confirmable.size(); ++i) targets.push_back(confirmable[i]);
    return true;
  }
  targets.assign(1, current);
  return true;
}

void DistributeFile(const std::string& inbox, const std::string& name) {
  if (!queuefiles::HasQueueKind(name)) return;
  InboxFile in;
  in.folder = inbox;
  in.name = name;
  in.path = files::Join(inbox, name);
  const std::string tail = queuefiles::Tail(name);
  in.kind = tail.substr(1, 2);
  in.digit = static_cast<int>(vb::Val(tail.substr(3, 1)));
  in.source = vb::Mid(name, 11, 5);
  auto dropUnsent = [&] { Step([&] { queuefiles::DeleteFileForce(in.path); }); };

  if (!files::Exists(in.path)) return;  // taken away since the listing
  if (!queuefiles::IsWellFormedName(name)) {
    LogError("Queue file " + name + " does not have the form of a queue file name; deleted unsent.",
             kDistributorTag);
    dropUnsent();
    return;
  }
  DeviceRecord addressed;
  if (StartsWith(in.source, "PU") || !ReadDevice(vb::Left(name, 4), addressed)) {
    dropUnsent();
    return;
  }
  const int basePriority = addressed.Priority != 0 ? addressed.Priority : in.digit;

  std::vector<DeviceRecord> targets;
  if (!ExpandTargets(addressed, targets)) {
    dropUnsent();
    return;
  }

  std::string text;
  if (in.kind == "NP") {
    // A text that cannot be read is not sent as an empty page.
    bool cut = false;
    if (!Step([&] { text = queuefiles::ReadFirstLine(in.path, &cut); })) {
      dropUnsent();
      return;
    }
    if (cut)
      LogError("Queue file " + name + ": the first line is longer than " + std::to_string(queuefiles::kMaxFirstLine) +
                   " bytes; sent cut there.",
               kDistributorTag);
  } else {
    text = "Voice Message";
  }

  for (const DeviceRecord& target : targets) {
    const std::string folder = ServiceFolderFor(target);
    if (folder.empty()) continue;
    const bool live = IsKind(target, "1", "3") && gLiveVoiceState == 2 && in.path == gLiveVoiceFile;
    const int copies = live ? 1 : 1 + target.Repeat;
    for (int n = 0; n < copies; ++n) {
      std::string prepared = text;
      if (addressed.DeviceType == "6" && prepared.find(kTextMarker) == std::string::npos)
        prepared = addressed.EmailSubject + std::string(kTextMarker) + prepared;
      prepared = MergeDeviceCodes(addressed, target, prepared);

      const bool served = (vb::Val(target.PagerNo) != 0 && target.Active == "Y" && target.Deleted == "N") ||
                          (vb::Val(target.PagerNo) == 0 && StartsWith(in.source, "PS"));
      if (!served) continue;

      const int priority = target.Priority != 0 ? target.Priority : basePriority;
      const std::string line = n >= 1 ? prepared + " (#" + std::to_string(n) + ")" : prepared;
      std::string written;
      Step([&] {
        queuefiles::MakeLastLevel(folder);
        written = WriteTargetCopy(in, target, folder, prepared, line, priority);
      });
      if (live && !written.empty()) gLiveVoiceFile = written;

      if (!live && !StartsWith(in.source, "PN") && gSystemSettings.UseRemoteFolder &&
          queuefiles::PartnerFolderUsable())
        Step([&] {
          MirrorCopy(in, target, line, priority,
                     written.empty() ? std::string() : vb::Mid(queuefiles::FileNameOf(written), 5, 5));
        });

      PauseBetweenCopies();
    }
  }
  Step([&] { queuefiles::DeleteFileForce(in.path); });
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
    if (!gIsMasterServer && !gMasterConfigured) {
      ClearInbox(queuefiles::PartnerInboxFolder());
    } else if (!gIsMasterServer) {
      ClearInbox(queuefiles::InboxFolder());
    } else {
      const std::string inbox = queuefiles::InboxFolder();
      if (!inbox.empty()) {
        std::vector<std::string> names = files::ListFiles(inbox);
        for (const std::string& name : names) {
          if (!MatchesQueuePattern(name)) continue;
          DistributeFile(inbox, name);
          // After every file, also one dropped unsent: a full inbox of
          // dead messages must not hold up the other timers.
          runtime().pumpEvents();
        }
      }
    }
  } catch (const vb::VbException& e) {
    LogStep(e.error);
  } catch (const std::exception& e) {
    LogStep(vb::VbError{51, e.what()});
  }
  gDistributing = false;
}

}  // namespace orv

// QueueAlert and WriteQueueFile: every alert enters the queue here.
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alerts/alert_codes.h"
#include "alerts/capabilities.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "queue/mirrors.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"

namespace orv {

LiveVoiceState gLiveVoiceState = LiveVoiceState::kIdle;
std::string gLiveVoiceDeviceID;
std::string gLiveVoiceFile;

namespace {

const StateReset kQueueWriterReset([] {
  gLiveVoiceState = LiveVoiceState::kIdle;
  gLiveVoiceDeviceID.clear();
  gLiveVoiceFile.clear();
});

constexpr const char* kWriterTag = "ID90";

bool IsWirelessSpeaker(const DeviceRecord& d, char receiverType) {
  return d.DeviceType == "1" && d.ReceiverType == std::string(1, receiverType);
}

// The three kinds that play the operator's own recording.
bool IsUserRecordedDevice(const DeviceRecord& d) {
  return IsWirelessSpeaker(d, '3') || (d.DeviceType == "7" && d.ReceiverType == "2") ||
         (d.DeviceType == "4" && d.ReceiverType == "5");
}

bool BeginsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string VoiceKindOf(const std::string& voicePath) {
  return vb::Right(voicePath, 4) == ".WAV" ? kKindWave : kKindVoice;
}

void ReportWriterError(const vb::VbError& e, const QueueMessage& m) {
  LogError(e, kWriterTag);
  if (e.number == 75 || e.number == 76) {
    ShowMessage("Message Queue folder not found or changed. Please confirm that the folder " + PathInText(gDatabasePath) +
                    "/MsgQueue/" + " exists and that you have the ppropriate access permissions.",
                0, 0, kIconCritical);
  } else if (e.number == 53) {
    ShowMessage("Voice message for Device ID " + m.DeviceID + " not found. Please record voice messgae and retry. ",
                0, 0, kIconCritical);
  }
}

// What WriteQueueFile makes of a message: its inbox file and the partner's
// copy, and what follows once the inbox file is there.
struct WritePlan {
  std::string inbox;
  queuefiles::QueueFileGroup::NameMaker inboxName;
  bool writeInbox = false;  // false: a live voice, played from elsewhere, that only needs a name
  std::string inboxBytes;
  bool liveSpeaker = false;
  bool writePartner = false;  // a mirror of the inbox file for the partner (mirrors.h)
  std::string partnerKind;
  std::string partnerBytes;
  bool consumesVoiceFile = false;  // the operator's recording is used once
};

// What the writer takes from the settings and the folders, read on the
// window's thread when a message is given: folder work that writes a message
// reads no state of the server.
struct WriterTerms {
  std::string dataFolder;  // its device file and its inbox
  bool append = false;     // the user information, and where
  int appendTo = 0;
  std::string userInfo;
  bool mirror = false;  // "Queue Messages on Secondary Server", with a partner's folder to mirror into
};

WriterTerms TermsNow() {
  WriterTerms t;
  t.dataFolder = gDatabasePath;
  t.append = gSystemSettings.Append;
  t.appendTo = gSystemSettings.AppendTo;
  t.userInfo = gSystemSettings.UserInfo;
  t.mirror = gSystemSettings.UseRemoteFolder && queuefiles::PartnerFolderUsable();
  return t;
}

// The user information and the message type that QueueAlert adds; device is
// the record of the message's device when it is in use (null otherwise), as
// the device file holds it now, which every change of the device editor
// reaches at once.
void CompleteMessage(QueueMessage& message, const DeviceRecord* device, const WriterTerms& t) {
  if (message.AppendUserInfo && t.append && device && RecordAcceptsText(*device)) {
    const std::string info = vb::Trim(t.userInfo);
    if (t.appendTo == 1) {
      // A display text starts with its 7-character display code.
      const bool display = device->DeviceType == "5";
      message.Text = display ? vb::Left(message.Text, 7) + info + vb::Mid(message.Text, 8) : info + message.Text;
    } else if (t.appendTo == 2) {
      message.Text += info;
    }
  }
  message.MessageType = 2;
}

// The same, the device read now when the text may take the information.
void CompleteMessage(QueueMessage& message) {
  std::vector<DeviceRecord> found;
  const bool inUse = message.AppendUserInfo && gSystemSettings.Append && GetDevice(found, message.DeviceID, false) &&
                     !found.empty();
  CompleteMessage(message, inUse ? &found.front() : nullptr, TermsNow());
}

// Clamps the priority and builds the plan for the message to device, its
// record as the device file holds it now; false when the device is unknown
// (null). Throws vb::VbException when a file cannot be read.
bool PlanWrite(QueueMessage& m, const DeviceRecord* found, WritePlan& plan, const WriterTerms& t) {
  std::string body = ReplaceLineBreaks(m.Text, " ");
  if (m.Priority == 0 && !BeginsWith(m.Source, "PS")) m.Priority = 1;
  if (m.Priority > 9) m.Priority = 9;
  if (m.Priority < 0) m.Priority = 0;

  if (!found) return false;
  const DeviceRecord& device = *found;

  if (m.UseDeviceMessage) {
    body = BuildAlertCode(device, false);
  } else if (!m.NoMarker && m.Source != "PS000") {
    body += std::string(kTextMarker);
  }

  std::string kind = kKindText;
  if (m.IsVoice) kind = device.Service == "T" ? kKindWave : VoiceKindOf(m.VoicePath);

  plan.inbox = queuefiles::QueueFolderOf(t.dataFolder);
  plan.inboxName = [id = m.DeviceID, source = m.Source, kind, priority = m.Priority](const std::string& digits) {
    return queuefiles::QueueFileName(id, digits, source, kind, priority);
  };
  plan.liveSpeaker = IsWirelessSpeaker(device, '3');
  const bool voiceContent = m.IsVoice || m.HasVoiceFile;
  const bool userRecorded = IsUserRecordedDevice(device);
  const bool recordingThere = userRecorded && files::Exists(m.VoicePath);

  if (!voiceContent) {
    plan.writeInbox = true;
    plan.inboxBytes = body + "\r\n";
  } else if (recordingThere) {
    plan.writeInbox = true;
    plan.inboxBytes = queuefiles::ReadWholeFile(m.VoicePath);
  }

  const bool liveMessage = m.IsLiveVoice && plan.liveSpeaker;
  if ((BeginsWith(m.Source, "PN") || BeginsWith(m.Source, "PU")) && t.mirror && !liveMessage) {
    plan.partnerKind = m.IsVoice ? VoiceKindOf(m.VoicePath) : std::string(kKindText);
    // An unreachable partner folder is no error: the partner is down (the
    // mirror's writer looks, away from this thread).
    if (!m.IsVoice) {
      plan.writePartner = true;
      plan.partnerBytes = body + "\r\n";
    } else if (recordingThere) {
      plan.writePartner = true;
      plan.partnerBytes = plan.writeInbox ? plan.inboxBytes : queuefiles::ReadWholeFile(m.VoicePath);
    }
  }
  plan.consumesVoiceFile = m.IsVoice && userRecorded;
  return true;
}

// The live-voice hand-over, once the inbox file (or its name) is there.
void HandOverLiveVoice(const QueueMessage& m, const WritePlan& plan, const std::string& path) {
  if (plan.liveSpeaker && gLiveVoiceState == LiveVoiceState::kRequested) {
    gLiveVoiceDeviceID = m.DeviceID;
    gLiveVoiceFile = path;
    gLiveVoiceState = LiveVoiceState::kQueued;
  }
}

void ConsumeVoiceFile(const QueueMessage& m, const WritePlan& plan) {
  if (plan.consumesVoiceFile && files::Exists(m.VoicePath)) queuefiles::DeleteFileForce(m.VoicePath);
}

// Writes the inbox file of a plan (or, for a message that has no file of its
// own, claims its name): its path.
std::string WriteInbox(const WritePlan& plan, bool serveEvents) {
  return plan.writeInbox ? queuefiles::ClaimAndWrite(plan.inbox, plan.inboxName, plan.inboxBytes, serveEvents)
                         : queuefiles::PickFreeName(plan.inbox, plan.inboxName, serveEvents);
}

// What follows once the inbox file is there: the live-voice hand-over, the
// partner's mirror, the operator's recording used up.
void AfterInboxFile(const QueueMessage& m, const WritePlan& plan, const std::string& path) {
  HandOverLiveVoice(m, plan, path);
  if (plan.writePartner) mirrors::WriteMirror(path, plan.partnerKind, plan.partnerBytes, true);
  ConsumeVoiceFile(m, plan);
}

// Runs step; a failure is reported as the writer reports it. False when it failed.
template <typename F>
bool WriterStep(const QueueMessage& m, F&& step) {
  try {
    step();
    return true;
  } catch (const vb::VbException& e) {
    ReportWriterError(e.error, m);
  } catch (const std::exception& e) {
    ReportWriterError(vb::VbError{51, e.what()}, m);
  }
  return false;
}

}  // namespace

namespace {
std::vector<QueueOutcome> WriteGroup(std::vector<QueueMessage>& messages);
}  // namespace

bool QueueAlert(QueueMessage& message) { return QueueAlertOutcome(message) == QueueOutcome::kQueued; }

QueueOutcome QueueAlertOutcome(QueueMessage& message) {
  // An inbox in a folder that may hang is written as a group (of one), each
  // touch through the folder gate.
  if (FolderGateHolds(queuefiles::QueueFolderOf(gDatabasePath))) {
    std::vector<QueueMessage> one{message};
    const QueueOutcome outcome = WriteGroup(one).front();
    message = std::move(one.front());
    return outcome;
  }
  CompleteMessage(message);
  return WriteQueueFile(message) ? QueueOutcome::kQueued : QueueOutcome::kNotQueued;
}

bool WriteQueueFile(QueueMessage& m) {
  // Set once the inbox file is there: a later failure (the partner copy)
  // does not make the caller queue the message a second time.
  bool queued = false;
  WriterStep(m, [&] {
    WritePlan plan;
    std::vector<DeviceRecord> found;
    const bool known = GetDevice(found, m.DeviceID, false) && !found.empty();
    if (!PlanWrite(m, known ? &found[0] : nullptr, plan, TermsNow())) return;
    const std::string path = WriteInbox(plan, true);
    queued = true;
    AfterInboxFile(m, plan, path);
  });
  return queued;
}

namespace {

// What the folder work of QueueAlertAsFolderWork did: the device as read, the
// message as completed and planned, and the inbox file written.
struct FolderWrite {
  QueueMessage message;
  DeviceRead device;
  bool shaped = true;  // false: shape left it unqueued
  bool known = false;
  WritePlan plan;
  std::string path;
  std::optional<vb::VbError> error;
};

}  // namespace

void QueueAlertAsFolderWork(const QueueMessage& message, const std::string& what, const AlertShape& shape,
                            const std::function<void(bool queued, const QueueMessage&)>& done) {
  const WriterTerms terms = TermsNow();
  const std::string folder = terms.dataFolder;
  const auto write = [terms, message, shape] {
    FolderWrite w;
    w.message = message;
    w.device = ReadDeviceIn(terms.dataFolder, message.DeviceID);
    if (w.device.error) return w;
    const DeviceRecord* device = w.device.inUse ? &w.device.devices.front() : nullptr;
    if (shape && !shape(w.message, device)) {
      w.shaped = false;
      return w;
    }
    CompleteMessage(w.message, device, terms);
    try {
      w.known = PlanWrite(w.message, device, w.plan, terms);
      if (w.known) w.path = WriteInbox(w.plan, false);
    } catch (const vb::VbException& e) {
      w.error = e.error;
    } catch (const std::exception& e) {
      w.error = vb::VbError{51, e.what()};
    }
    return w;
  };
  // Told as QueueAlert tells it, once the piece has returned.
  const auto tell = [done](FolderWrite w) {
    TellDeviceRead(w.device);
    if (w.device.error || !w.shaped) return;
    bool queued = false;
    if (w.error) {
      ReportWriterError(*w.error, w.message);
    } else if (w.known) {
      queued = true;
      WriterStep(w.message, [&] { AfterInboxFile(w.message, w.plan, w.path); });
    }
    if (done) done(queued, w.message);
  };
  if (const std::optional<FolderWrite> w = FolderWork<FolderWrite>(folder, {what}, write, tell)) tell(*w);
}

namespace {

// The words for a message in the log: its device, source and what it says.
std::string MessageWords(const QueueMessage& m) {
  const std::string what = m.UseDeviceMessage ? std::string("the device's own alert")
                           : m.IsVoice        ? std::string("a voice message")
                                              : "\"" + vb::Left(ReplaceLineBreaks(m.Text, " "), 60) + "\"";
  return "The message for device " + m.DeviceID + " from " + m.Source + " (" + what + ")";
}

// The message whose inbox file's naming did not answer within the bound: it
// may still be queued, told now (TellMayStillBeQueued); whether it was is
// told once the naming has returned (TellOnceNamed).
void TellMayStillBeQueued(const QueueMessage& m, const vb::VbError& refusal) {
  LogError(MessageWords(m) + " may still be queued: " + refusal.description +
               " Whether it was queued is told here once the folder answers.",
           kWriterTag, false);
}
std::function<void(bool named)> TellOnceNamed(const QueueMessage& m) {
  return [words = MessageWords(m)](bool named) {
    LogError(words + (named ? " was queued after all: its folder answered late."
                            : " was not queued after all: its folder answered late without it; not sent, send it "
                              "again."),
             kWriterTag, false);
  };
}

std::vector<QueueOutcome> WriteGroup(std::vector<QueueMessage>& messages) {
  std::vector<QueueOutcome> queued(messages.size(), QueueOutcome::kNotQueued);
  // Every file is written under its temporary name first, the whole group
  // is flushed once, and then the files take their names in the order of
  // the messages: a message counts as queued only once its file is durable
  // under its queue name.
  queuefiles::QueueFileGroup group;
  struct Entry {
    WritePlan plan;
    bool planned = false;
    std::optional<size_t> inboxFile;
  };
  // The partner's mirrors, by message (an empty path: none).
  std::vector<mirrors::MirrorOf> mirrored(messages.size());
  std::vector<Entry> entries(messages.size());
  for (QueueMessage& m : messages) CompleteMessage(m);
  const WriterTerms terms = TermsNow();
  // Every device of the group from one read of the device file, now, as
  // each single message reads its own.
  std::vector<std::string> ids;
  ids.reserve(messages.size());
  for (const QueueMessage& m : messages) ids.push_back(m.DeviceID);
  const DeviceLookup devices(ids);
  for (size_t i = 0; i < messages.size(); ++i) {
    QueueMessage& m = messages[i];
    Entry& e = entries[i];
    bool known = false;
    const bool staged = WriterStep(m, [&] {
      const std::optional<DeviceRecord> device = devices.Find(i);
      known = PlanWrite(m, device ? &*device : nullptr, e.plan, terms);
      if (known && e.plan.writeInbox) e.inboxFile = group.Add(e.plan.inbox, e.plan.inboxName, e.plan.inboxBytes);
    });
    e.planned = staged && known;
    e.plan.inboxBytes.clear();
  }
  group.Sync();
  for (size_t i = 0; i < messages.size(); ++i) {
    QueueMessage& m = messages[i];
    Entry& e = entries[i];
    if (!e.planned) continue;
    std::string path;
    // A naming that began and did not answer in time is no refusal: the
    // file may still take its name, and is told of once it has.
    std::optional<vb::VbError> late;
    const bool named = WriterStep(m, [&] {
      try {
        path = e.inboxFile ? group.Claim(*e.inboxFile, TellOnceNamed(m))
                           : queuefiles::PickFreeName(e.plan.inbox, e.plan.inboxName);
      } catch (const vb::VbException& ex) {
        if (!FolderRefusalBegan(ex.error)) throw;
        late = ex.error;
      }
    });
    if (late) {
      TellMayStillBeQueued(m, *late);
      queued[i] = QueueOutcome::kMayStillBeQueued;
      continue;
    }
    if (!named) continue;
    queued[i] = QueueOutcome::kQueued;
    HandOverLiveVoice(m, e.plan, path);
    // The partner's mirror is named after the inbox file, once that is
    // there, as a single message's mirror is written only then.
    if (e.plan.writePartner) mirrored[i] = {path, e.plan.partnerKind, std::move(e.plan.partnerBytes)};
    e.plan.partnerBytes.clear();
    WriterStep(m, [&] { ConsumeVoiceFile(m, e.plan); });
  }
  group.Finish();
  // The mirrors made durable together.
  const std::vector<std::optional<vb::VbError>> failed = mirrors::WriteMirrors(mirrored, true);
  for (size_t i = 0; i < messages.size() && i < failed.size(); ++i)
    if (failed[i]) WriterStep(messages[i], [&] { throw vb::VbException(*failed[i]); });
  return queued;
}

}  // namespace

std::vector<QueueOutcome> QueueAlertsOutcome(std::vector<QueueMessage>& messages) {
  if (messages.size() == 1) return {QueueAlertOutcome(messages[0])};
  return WriteGroup(messages);
}

std::vector<bool> QueueAlerts(std::vector<QueueMessage>& messages) {
  std::vector<bool> queued;
  for (const QueueOutcome outcome : QueueAlertsOutcome(messages)) queued.push_back(outcome == QueueOutcome::kQueued);
  return queued;
}

void LogQueueRefusal(const QueueMessage& m, const std::string& tag, const std::string& outcome) {
  LogError(MessageWords(m) + " could not be queued: " + outcome + ".", tag, false);
}

}  // namespace orv

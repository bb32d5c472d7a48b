// QueueAlert and WriteQueueFile: every alert enters the queue here.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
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

// Whether the message carries a voice file that is not there: the one
// "not found" the operator can mend (by recording it again). A name of the
// inbox that is not found is no missing recording.
bool VoiceFileMissing(const QueueMessage& m) {
  return (m.IsVoice || m.HasVoiceFile) && !m.VoicePath.empty() && !files::Exists(m.VoicePath);
}

void ReportWriterError(const vb::VbError& e, const QueueMessage& m) {
  LogError(e, kWriterTag);
  if (e.number == 75 || e.number == 76) {
    ShowMessage("Message Queue folder not found or changed. Please confirm that the folder " + PathInText(gDatabasePath) +
                    "/MsgQueue/" + " exists and that you have the ppropriate access permissions.",
                0, 0, kIconCritical);
  } else if (e.number == 53 && VoiceFileMissing(m)) {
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
// own, claims its name, made at once), as ClaimAndWrite answers it: *path its
// path (made), or the path whose naming is not known.
files::Placed WriteInbox(const WritePlan& plan, bool serveEvents, std::string* path) {
  if (plan.writeInbox) return queuefiles::ClaimAndWrite(plan.inbox, plan.inboxName, plan.inboxBytes, path, serveEvents);
  *path = queuefiles::PickFreeName(plan.inbox, plan.inboxName, serveEvents);
  return files::Placed::Made();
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
void TellMayStillBeQueued(const QueueMessage& m, const vb::VbError& refusal, const WritePlan& plan);
}  // namespace

QueueOutcome QueueAlert(QueueMessage& message) {
  // An inbox in a folder that may hang is written as a group (of one): one
  // piece of folder work.
  if (FolderGateHolds(queuefiles::QueueFolderOf(gDatabasePath))) {
    std::vector<QueueMessage> one{message};
    const QueueOutcome outcome = WriteGroup(one).front();
    message = std::move(one.front());
    return outcome;
  }
  CompleteMessage(message);
  return WriteQueueFile(message);
}

QueueOutcome WriteQueueFile(QueueMessage& m) {
  // Set once the inbox file is there: a later failure (the partner copy)
  // does not make the caller queue the message a second time.
  QueueOutcome outcome = QueueOutcome::kNotQueued;
  WriterStep(m, [&] {
    WritePlan plan;
    std::vector<DeviceRecord> found;
    const bool known = GetDevice(found, m.DeviceID, false) && !found.empty();
    if (!PlanWrite(m, known ? &found[0] : nullptr, plan, TermsNow())) return;
    std::string path;
    const files::Placed placed = WriteInbox(plan, true, &path);
    switch (placed.naming()) {
      case files::Naming::kMade:
        break;
      case files::Naming::kNotMade:
        throw vb::VbException(queuefiles::NoQueueNameClaimed(plan.inbox));
      case files::Naming::kNotKnown:
        TellMayStillBeQueued(m, placed.doubt(), plan);
        outcome = QueueOutcome::kMayStillBeQueued;
        return;
    }
    outcome = QueueOutcome::kQueued;
    AfterInboxFile(m, plan, path);
  });
  return outcome;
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
  std::optional<vb::VbError> notKnown;  // its naming not known: why
};

}  // namespace

void QueueAlertAsFolderWork(const QueueMessage& message, const std::string& what, const AlertShape& shape,
                            const std::function<void(QueueOutcome, const QueueMessage&)>& done) {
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
      if (w.known) {
        const files::Placed placed = WriteInbox(w.plan, false, &w.path);
        switch (placed.naming()) {
          case files::Naming::kMade:
            break;
          case files::Naming::kNotMade:
            w.error = queuefiles::NoQueueNameClaimed(w.plan.inbox);
            break;
          case files::Naming::kNotKnown:
            w.notKnown = placed.doubt();
            break;
        }
      }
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
    QueueOutcome outcome = QueueOutcome::kNotQueued;
    if (w.notKnown) {
      TellMayStillBeQueued(w.message, *w.notKnown, w.plan);
      outcome = QueueOutcome::kMayStillBeQueued;
    } else if (w.error) {
      ReportWriterError(*w.error, w.message);
    } else if (w.known) {
      outcome = QueueOutcome::kQueued;
      WriterStep(w.message, [&] { AfterInboxFile(w.message, w.plan, w.path); });
    }
    if (done) done(outcome, w.message);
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

// Tells once what became of a message (its words, MessageWords) that was
// told as may still be queued: queued after all, or not (then it is not
// sent: the user sends it again); why says how that became known.
void TellAsItEndedUp(const std::string& words, bool queued, const std::string& why) {
  LogError(words + (queued ? " was queued after all: " + why + "."
                           : " was not queued after all: " + why + "; not sent, send it again."),
           kWriterTag, false);
}
void TellAsItEndedUp(const QueueMessage& m, bool queued, const std::string& why) {
  TellAsItEndedUp(MessageWords(m), queued, why);
}

// What the names told of the inbox file of a message (its words) that was
// told as may still be queued, once.
void TellAsTheNamesTold(const std::string& words, files::Naming naming) {
  switch (naming) {
    case files::Naming::kMade:
      TellAsItEndedUp(words, true, "a later look at its folder found that it took its name");
      return;
    case files::Naming::kNotMade:
      TellAsItEndedUp(words, false, "a later look at its folder found that it never took its name");
      return;
    case files::Naming::kNotKnown:
      // Neither queued nor not: the user, who sees whether it came, decides.
      LogError(words + ": whether it was queued cannot be known (a later look at its folder found its hidden copy "
                       "gone and its name not holding it); if it did not come, send it again.",
               kWriterTag, false);
      return;
  }
}

// A message told as may still be queued before a restart is told after it,
// once the names tell (what followed a file that is there is not done: the
// run that would have done it has ended).
const files::TellAfterRestart kTellQueuedAfterRestart("queue", [](files::Naming naming, const std::string&,
                                                            const std::string& words) {
  TellAsTheNamesTold(words, naming);
});

// The message whose inbox file may have been named though no call said so:
// it may still be queued, told now, and told once more as it ended up. One
// whose folder did not answer within the bound is told once the write has
// returned (TellGroupWrite); one whose folder answered an error that the
// names there did not settle once a later look at them settles it
// (files::TellWhenPlacingSettles): queued, what follows an inbox file that
// is there (plan) is done then.
void TellMayStillBeQueued(const QueueMessage& m, const vb::VbError& refusal, const WritePlan& plan) {
  const bool toldLater =
      FolderRefusalBegan(refusal) ||
      files::TellWhenPlacingSettles(
          refusal,
          [m, plan](files::Naming naming, const std::string& path) {
            TellAsTheNamesTold(MessageWords(m), naming);
            if (naming == files::Naming::kMade) WriterStep(m, [&] { AfterInboxFile(m, plan, path); });
          },
          "queue", MessageWords(m));
  LogError(MessageWords(m) + " may still be queued: " + refusal.description +
               (toldLater ? " Whether it was queued is told here once the folder answers." : " It is not sent again."),
           kWriterTag, false);
}
// What the write of a group did to each of its messages: the message as
// completed and planned, and its inbox file's path once named, or the error
// that stopped it.
struct GroupPage {
  QueueMessage message;
  WritePlan plan;
  bool planned = false;  // its device known, its file (or name) to be made
  std::string path;
  std::optional<vb::VbError> error;
  std::optional<vb::VbError> notKnown;  // its naming not known: why
};

// Completes and plans each message of a group with its device's record as
// read with the group's (for its user information and its plan). Touches
// the disk only: a failure is kept for the telling.
std::vector<GroupPage> PlanGroup(std::vector<GroupMessage>& made, const WriterTerms& terms) {
  std::vector<GroupPage> pages(made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    GroupPage& page = pages[i];
    QueueMessage& m = made[i].message;
    const DeviceRecord* device = made[i].device ? &*made[i].device : nullptr;
    CompleteMessage(m, device, terms);
    try {
      page.planned = PlanWrite(m, device, page.plan, terms);
    } catch (const vb::VbException& e) {
      page.error = e.error;
    } catch (const std::exception& e) {
      page.error = vb::VbError{51, e.what()};
    }
    page.planned = page.planned && !page.error;
    page.message = std::move(m);
  }
  return pages;
}

// Writes the inbox files of a group's planned pages: every file under its
// temporary name first, the whole group flushed once, and then the files
// named in the order of the messages, so that a message counts as queued
// only once its file is durable under its queue name. It touches the disk
// only (no log, no window, no state of the server): on the window's thread
// for the server's own inbox (serveEvents: the message loop is served
// between the draws of a taken name), or as one piece of folder work for an
// inbox that may hang. progress, when given, counts the files named.
void WriteGroupHere(std::vector<GroupPage>& pages, bool serveEvents, GroupProgress* progress) {
  const auto step = [](GroupPage& page, const auto& f) {
    try {
      f();
    } catch (const vb::VbException& e) {
      page.error = e.error;
    } catch (const std::exception& e) {
      page.error = vb::VbError{51, e.what()};
    }
  };
  queuefiles::QueueFileGroup group;
  std::vector<std::optional<size_t>> inboxFiles(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    GroupPage& page = pages[i];
    if (page.planned && page.plan.writeInbox)
      step(page, [&] { inboxFiles[i] = group.Add(page.plan.inbox, page.plan.inboxName, page.plan.inboxBytes); });
    page.plan.inboxBytes.clear();
  }
  group.Sync();
  for (size_t i = 0; i < pages.size(); ++i) {
    GroupPage& page = pages[i];
    if (!page.planned || page.error) continue;
    step(page, [&] {
      if (!inboxFiles[i]) {
        page.path = queuefiles::PickFreeName(page.plan.inbox, page.plan.inboxName, serveEvents);
        return;
      }
      const files::Placed placed = group.Claim(*inboxFiles[i], &page.path, serveEvents);
      switch (placed.naming()) {
        case files::Naming::kMade:
          break;
        case files::Naming::kNotMade:
          throw vb::VbException(queuefiles::NoQueueNameClaimed(page.plan.inbox));
        case files::Naming::kNotKnown:
          page.notKnown = placed.doubt();
          break;
      }
    });
    if (progress && !page.error && !page.notKnown) ++progress->named;
  }
  group.Finish();
}

// Tells what the write of a group did, on the window's thread, as QueueAlert
// tells it (the device file's read, each failure), and does what follows a
// file that is there (the live-voice hand-over, the operator's recording used
// up, the partner's mirrors, made durable together): each message's outcome.
// late: its caller no longer waited for it (its messages were told as may
// still be queued), so each is told again as it ended up.
std::vector<QueueOutcome> TellGroupWrite(std::vector<GroupPage>& pages, bool late) {
  std::vector<QueueOutcome> outcomes(pages.size(), QueueOutcome::kNotQueued);
  std::vector<mirrors::MirrorOf> mirrored(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    GroupPage& page = pages[i];
    QueueMessage& m = page.message;
    if (page.notKnown) {
      TellMayStillBeQueued(m, *page.notKnown, page.plan);
      outcomes[i] = QueueOutcome::kMayStillBeQueued;
      continue;
    }
    if (!page.planned) {
      if (page.error) ReportWriterError(*page.error, m);
      if (late && page.error) TellAsItEndedUp(m, false, "it could not be written");
      if (late && !page.error)
        LogError(MessageWords(m) + " was not queued after all: its device is not in use; not sent.", kWriterTag, false);
      continue;
    }
    if (page.error) ReportWriterError(*page.error, m);
    if (late)
      TellAsItEndedUp(m, !page.error, !page.error ? "its folder answered late" : "its folder answered late without it");
    if (page.error) continue;
    outcomes[i] = QueueOutcome::kQueued;
    HandOverLiveVoice(m, page.plan, page.path);
    // The partner's mirror is named after the inbox file, once that is
    // there, as a single message's mirror is written only then.
    if (page.plan.writePartner) mirrored[i] = {page.path, page.plan.partnerKind, std::move(page.plan.partnerBytes)};
    page.plan.partnerBytes.clear();
    WriterStep(m, [&] { ConsumeVoiceFile(m, page.plan); });
  }
  const std::vector<std::optional<vb::VbError>> failed = mirrors::WriteMirrors(mirrored, true);
  for (size_t i = 0; i < pages.size() && i < failed.size(); ++i)
    if (failed[i]) WriterStep(pages[i].message, [&] { throw vb::VbException(*failed[i]); });
  return outcomes;
}

// What the write of a group did: the devices as read, and its pages.
struct GroupWork {
  DeviceLookup devices;
  std::vector<GroupPage> pages;
  bool abandoned = false;  // its caller gave it up before it made anything
};

// Where a group's piece of folder work is: its caller, once it no longer
// waits, gives up a piece whose folder has not answered its first look for
// the device file (a share that hangs: nothing is made then, however late
// it answers); one whose folder answers, however slowly, goes on to the end.
enum GroupStage { kReadingDevices, kAnswered, kMakingFiles, kGivenUp };

// Reads the devices of ids from the data folder's device file, once, makes
// the group's messages from them, and writes them: all of it touching the
// disk only, so that for an inbox that may hang it is one piece of folder
// work, the device file's reads in it.
GroupWork MakeAndWriteGroup(const WriterTerms& terms, const std::vector<std::string>& ids, const GroupMaker& make,
                            bool serveEvents, GroupProgress* progress, std::atomic<int>* stage) {
  GroupWork work;
  work.devices = DeviceLookup(terms.dataFolder, ids, [stage] {
    int reading = kReadingDevices;
    if (stage) stage->compare_exchange_strong(reading, kAnswered);
  });
  if (stage && stage->exchange(kMakingFiles) == kGivenUp) {
    work.abandoned = true;
    return work;
  }
  std::vector<GroupMessage> made = make(work.devices);
  work.pages = PlanGroup(made, terms);
  if (progress)
    progress->count = static_cast<size_t>(
        std::count_if(work.pages.begin(), work.pages.end(), [](const GroupPage& p) { return p.planned; }));
  WriteGroupHere(work.pages, serveEvents, progress);
  return work;
}

// Tells what a group's write did (the device file's read, then each message
// as TellGroupWrite tells it): the messages as completed and their outcomes.
GroupWritten TellGroupWork(GroupWork& work, bool late) {
  work.devices.Tell();
  GroupWritten written;
  written.outcomes = TellGroupWrite(work.pages, late);
  written.messages.reserve(work.pages.size());
  for (GroupPage& page : work.pages) written.messages.push_back(std::move(page.message));
  return written;
}

std::vector<QueueOutcome> WriteGroup(std::vector<QueueMessage>& messages) {
  std::vector<std::string> ids;
  ids.reserve(messages.size());
  for (const QueueMessage& m : messages) ids.push_back(m.DeviceID);
  const GroupMaker make = [messages](const DeviceLookup& devices) {
    std::vector<GroupMessage> made;
    made.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) made.push_back({messages[i], devices.Find(i)});
    return made;
  };
  Touch touch = Touch::kDone;
  vb::VbError refusal;
  std::optional<GroupWritten> written = QueueAlertsMadeFrom(ids, make, {}, nullptr, &touch, &refusal);
  if (written) {
    messages = std::move(written->messages);
    return std::move(written->outcomes);
  }
  // Past its bound each message may still be queued, and is told as it
  // ended up once the piece returns; a folder that did not take the piece
  // made none.
  std::vector<QueueOutcome> outcomes(messages.size(), QueueOutcome::kNotQueued);
  for (size_t i = 0; i < messages.size(); ++i) {
    if (touch == Touch::kLate) {
      TellMayStillBeQueued(messages[i], refusal, {});
      outcomes[i] = QueueOutcome::kMayStillBeQueued;
    } else {
      ReportWriterError(refusal, messages[i]);
    }
  }
  return outcomes;
}

}  // namespace

std::optional<GroupWritten> QueueAlertsMadeFrom(const std::vector<std::string>& ids, const GroupMaker& make,
                                                const std::function<void(GroupWritten)>& late,
                                                const std::shared_ptr<GroupProgress>& progress, Touch* touch,
                                                vb::VbError* refusal) {
  const WriterTerms terms = TermsNow();
  if (!FolderGateHolds(queuefiles::QueueFolderOf(terms.dataFolder))) {
    GroupWork work = MakeAndWriteGroup(terms, ids, make, true, progress.get(), nullptr);
    return TellGroupWork(work, false);
  }
  // An inbox in a folder that may hang (a standby's, on the master's share)
  // is read and written as one piece of folder work, so that a press waits
  // for it one bound in all however many calls the group makes and however
  // slowly each answers. A folder that does not answer takes none (nothing
  // is read or made); one that passed the bound may still name any of the
  // files: its caller tells each as may still be queued now, and the piece
  // tells each as it ended up once it returns.
  Touch outcome = Touch::kDone;
  const auto stage = std::make_shared<std::atomic<int>>(kReadingDevices);
  std::optional<GroupWork> work = FolderWork<GroupWork>(
      terms.dataFolder, {"the queue files of a group of " + std::to_string(ids.size()) + " device(s)", true},
      [terms, ids, make, progress, stage] {
        return MakeAndWriteGroup(terms, ids, make, false, progress.get(), stage.get());
      },
      [late](GroupWork done) {
        if (done.abandoned) return;
        GroupWritten written = TellGroupWork(done, true);
        if (late) late(std::move(written));
      },
      &outcome);
  if (work) return TellGroupWork(*work, false);
  // A piece whose folder has not answered it makes nothing: it is told as
  // the read of the device file that did not answer, as any press's read is.
  int reading = kReadingDevices;
  if (outcome == Touch::kLate && stage->compare_exchange_strong(reading, kGivenUp)) outcome = Touch::kRefused;
  const vb::VbError refused = FolderRefusal(terms.dataFolder, outcome);
  if (outcome == Touch::kRefused) DeviceLookup::NotRead(terms.dataFolder, refused).Tell();
  if (touch) *touch = outcome;
  if (refusal) *refusal = refused;
  return std::nullopt;
}

void TellDevicesMayStillBeQueued(const std::vector<std::string>& ids, const std::string& source,
                                 const vb::VbError& refusal) {
  for (const std::string& id : ids)
    LogError("The message for device " + id + " from " + source + " may still be queued: " + refusal.description +
                 " Whether it was queued is told here once the folder answers.",
             kWriterTag, false);
}

std::vector<QueueOutcome> QueueAlerts(std::vector<QueueMessage>& messages) {
  if (messages.size() == 1) return {QueueAlert(messages[0])};
  return WriteGroup(messages);
}

void LogQueueRefusal(const QueueMessage& m, QueueOutcome outcome, const std::string& tag, const std::string& what) {
  if (outcome != QueueOutcome::kNotQueued) return;
  LogError(MessageWords(m) + " could not be queued: " + what + ".", tag, false);
}

}  // namespace orv

#include "console/operator_send.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <utility>

#include "alerts/alert_codes.h"
#include "alerts/option_lists.h"
#include "alerts/recipients.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "core/wave_recorder.h"
#include "queue/queue_files.h"
#include "records/code_tables.h"

namespace orv {

DeviceRecord gCurrentDevice;

namespace {

const StateReset kOperatorSendReset([] { gCurrentDevice = DeviceRecord{}; });

constexpr const char* kSendTag = "ID301";

int TypeValue(const std::string& code) { return static_cast<int>(vb::Val(code)); }

// What the Send's piece found beside its messages, kept for the window's
// thread to tell: the lists of the send, the log entries of its recordings,
// and each selected device it made no message for, with why (told when the
// Send ended past its bound, as each of its devices was told may still be
// queued).
struct SendFound {
  RecipientLists lists;
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, std::string>> unsent;
};

// Every direct device of a user-recorded kind gets a copy of its own: the
// queue writer consumes the file it is given, so handing all of them the
// one recording would leave every device after the first without it. Disk
// only (the program folder, never a share): a failure is kept in found.
std::string CopyOfRecording(const std::string& programFolder, const std::string& bytes, const std::string& deviceID,
                            SendFound& found) {
  try {
    std::string written;
    const files::Placed placed = queuefiles::ClaimAndWrite(
        programFolder, [](const std::string& digits) { return "MsgTemp" + digits + ".WAV"; }, bytes, &written, false);
    switch (placed.naming()) {
      case files::Naming::kMade:
        return written;
      case files::Naming::kNotMade:
        throw vb::VbException(queuefiles::NoQueueNameClaimed(programFolder));
      case files::Naming::kNotKnown:
        // Its device is not sent a recording that may not be there.
        throw vb::VbException(placed.doubt());
    }
  } catch (const vb::VbException& e) {
    found.errors.push_back("Err #:" + std::to_string(e.error.number) + " - " + e.error.description +
                           " (recording for device " + deviceID + ")");
  } catch (const std::exception& e) {
    found.errors.push_back(std::string("Err #:51 - ") + e.what() + " (recording for device " + deviceID + ")");
  }
  return {};
}

// The Send's messages from its devices as read (GroupMaker): the devices
// sorted into the lists of the send, and a message for each device queued
// without confirmation, a user-recorded kind with a copy of the recording.
GroupMaker SendMaker(const std::vector<std::string>& ids, int priority, const std::shared_ptr<SendFound>& found) {
  return [ids, priority, found, recording = OperatorRecordingPath(), recorded = OperatorRecordingExists(),
          programFolder = gProgramFolder](const DeviceLookup& devices) {
    SendFound& f = *found;
    f.lists = SortDevicesForSending(ids, devices);
    for (size_t i = 0; i + 1 < ids.size(); ++i)
      if (!devices.Find(i)) f.unsent.emplace_back(ids[i + 1], "its device is not in use");
    for (const DeviceRecord& d : f.lists.noKind)
      f.unsent.emplace_back(vb::Left(d.PagerNo, 4), "its device or receiver type cannot be alerted");
    for (size_t i = 1; i < f.lists.confirm.size(); ++i)
      f.unsent.emplace_back(vb::Left(f.lists.confirm[i].PagerNo, 4),
                            "it waits for the operator's confirmation, which a Send that answered late does not ask; "
                            "send it again");
    std::vector<GroupMessage> made;
    made.reserve(f.lists.direct.size());
    std::optional<std::string> bytes;
    for (size_t i = 1; i < f.lists.direct.size(); ++i) {
      const DeviceRecord& d = f.lists.direct[i];
      QueueMessage m = DirectMessage(d, priority);
      if (m.IsVoice) {
        if (!recorded) {
          f.errors.push_back("Device " + m.DeviceID + " needs a user-recorded voice message and none was recorded: not sent");
          f.unsent.emplace_back(m.DeviceID, "no voice message was recorded for it");
          continue;
        }
        try {
          if (!bytes) bytes = queuefiles::ReadWholeFile(recording);
          m.VoicePath = CopyOfRecording(programFolder, *bytes, m.DeviceID, f);
        } catch (const vb::VbException& e) {
          f.errors.push_back("Err #:" + std::to_string(e.error.number) + " - " + e.error.description +
                             " (recording for device " + m.DeviceID + ")");
        }
        if (m.VoicePath.empty()) {
          f.unsent.emplace_back(m.DeviceID, "its copy of the recording could not be made");
          continue;
        }
      }
      made.push_back({std::move(m), d});
    }
    return made;
  };
}

// How a Send's direct pages ended up.
struct SendCount {
  int queued = 0;
  int refused = 0;
  int mayStillBeQueued = 0;
};

// What follows the write of the Send's direct pages: a refused page told as
// not sent (late: the writer told each as it ended up), the copies of the
// recording that were not queued removed, and the recording itself once it
// went out to every device that takes it.
SendCount SettleDirectPages(const GroupWritten& written, bool late) {
  SendCount count;
  bool recordingUsed = false;
  bool recordingRefused = false;
  for (size_t i = 0; i < written.messages.size(); ++i) {
    const QueueMessage& m = written.messages[i];
    const QueueOutcome outcome = written.outcomes[i];
    // One that may still be queued (its folder did not settle it) is told
    // by the writer: it is not sent again.
    if (outcome == QueueOutcome::kMayStillBeQueued) {
      ++count.mayStillBeQueued;
      continue;
    }
    const bool queued = outcome == QueueOutcome::kQueued;
    if (m.IsVoice) {
      // The writer takes the copy away once it is queued; a refused copy
      // leaves no stray file behind.
      if (files::Exists(m.VoicePath)) {
        try {
          queuefiles::DeleteFileForce(m.VoicePath);
        } catch (const vb::VbException& e) {
          LogError(e.error, kSendTag);
        }
      }
      (queued ? recordingUsed : recordingRefused) = true;
    }
    if (queued) {
      ++count.queued;
      continue;
    }
    ++count.refused;
    if (!late)
      LogQueueRefusal(m, outcome, kSendTag,
                      m.IsVoice ? "not sent; the recording is kept for another Send" : "not sent; send it again");
  }
  // The recording went out with this send, as after a single device; while a
  // device still lacks it, it stays for the operator's next Send.
  if (recordingUsed && !recordingRefused) {
    try {
      queuefiles::DeleteFileForce(OperatorRecordingPath());
    } catch (const vb::VbException& e) {
      LogError(e.error, kSendTag);
    }
  }
  return count;
}

// While a Send goes on beside the window past its bound: the status line
// says how far it is, once a second, until it has ended.
struct SendBeside {
  std::shared_ptr<GroupProgress> progress = std::make_shared<GroupProgress>();
  Runtime::TimerId timer = 0;
};

void ShowSendProgress(const GroupProgress& p, const std::string& folder) {
  const size_t count = p.count;
  ReportStatus(count == 0 ? "The Send goes on beside: its devices are being read from " + folder + "."
                          : "The Send goes on beside: " + std::to_string(p.named.load()) + " of " +
                                std::to_string(count) + " alert(s) named in " + folder +
                                " so far; the error log tells what becomes of each.",
               false, 0);
}

}  // namespace

std::string OperatorRecordingPath() { return ProgramFile(kOperatorRecordingName); }

bool OperatorRecordingExists() {
  struct stat st {};
  return ::stat(OperatorRecordingPath().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size > static_cast<off_t>(kWaveHeaderBytes);
}

bool IsUserRecordedDevice(const DeviceRecord& d) {
  const int type = TypeValue(d.DeviceType);
  const int receiver = TypeValue(d.ReceiverType);
  return (type == 1 && receiver == 3) || (type == 7 && receiver == 2) || (type == 4 && receiver == 5);
}

std::string ConfirmCaption(const DeviceRecord& d, const std::string& previous) {
  const int type = TypeValue(d.DeviceType);
  const int receiver = TypeValue(d.ReceiverType);
  std::string caption = "Alert Confirmation - Device " + vb::Left(d.PagerNo, 4) + " - " +
                        TranslateDeviceType(d.DeviceType, true);
  switch (type) {
    case 1:
      if (receiver < 1 || receiver > 4) return previous;
      caption += ", " + TranslateSpeakerType(receiver, true);
      break;
    case 4:
      caption += ", " + TranslatePagerType(receiver, true);
      break;
    case 7:
      if (receiver < 1 || receiver > 3) return previous;
      caption += ", " + TranslateAudioType(receiver, true);
      break;
    case 2:
    case 3:
    case 5:
    case 6:
    case 8:
    case 9:
      break;
    default:
      return previous;
  }
  if (d.IsGroup == "Y") caption += " (Sequential Group)";
  return caption;
}

QueueMessage DirectMessage(const DeviceRecord& d, int priority) {
  QueueMessage m;
  m.DeviceID = vb::Left(d.PagerNo, 4);
  m.IsVoice = IsUserRecordedDevice(d);
  m.Text = BuildAlertCode(d, false);
  m.Priority = static_cast<uint8_t>(priority);
  m.Source = "PN000";
  m.AppendUserInfo = true;
  m.NoMarker = true;
  return m;
}

void OperatorSend::ResetAlertState() {
  mProcessDevice = 0;
  mConfirmState = 1;
  mConfirmWindowShown = false;
  ClearRecipientLists();
}

void OperatorSend::SendAlert(const std::vector<DeviceListRow>& selectedRows, int priority,
                             std::vector<std::string>& lastSelection) {
  const bool fromMain = mConfirmAlertLoadingFormID != kSendFromControlPanel;
  // The press waits for the folders it touches (the device file, the inbox:
  // a standby's are on the master's share) one bound in all.
  const PressBound press;
  lastSelection.clear();
  if (!CollectSelectedDevices(selectedRows, false, lastSelection)) {
    if (fromMain) {
      if (sendHooks.focusDeviceList) sendHooks.focusDeviceList();
    } else if (sendHooks.enableControlPanel) {
      sendHooks.enableControlPanel(true);
    }
    if (sendHooks.enableLastSelection) sendHooks.enableLastSelection(false);
    return;
  }
  if (sendHooks.enableLastSelection) sendHooks.enableLastSelection(!lastSelection.empty());
  if (sendHooks.enableMainWindow) sendHooks.enableMainWindow(false);
  ResetAlertState();

  std::vector<std::string> ids{std::string()};
  ids.insert(ids.end(), lastSelection.begin(), lastSelection.end());
  // The devices are read, sorted and their pages written where the inbox
  // is written: for a standby, one piece of folder work on the master's
  // share, which the press waits for one bound in all; past it the Send goes
  // on beside the window, its progress on the status line, and each device
  // is told as it ended up once it returns.
  const auto found = std::make_shared<SendFound>();
  const auto beside = std::make_shared<SendBeside>();
  const std::string folder = gDatabasePath;
  const auto late = [found, beside](GroupWritten written) {
    if (beside->timer) runtime().stopTimer(beside->timer);
    for (const std::string& e : found->errors) LogError(e, kSendTag, false);
    for (const auto& [id, why] : found->unsent)
      LogError("The message for device " + id + " from PN000 was not queued after all: " + why + "; not sent.",
               kSendTag, false);
    const SendCount count = SettleDirectPages(written, true);
    const size_t notSent = static_cast<size_t>(count.refused) + found->unsent.size();
    const bool told = notSent > 0 || count.mayStillBeQueued > 0;
    ReportStatus("The Send that went on beside has ended: " + std::to_string(count.queued) + " alert(s) queued" +
                     (notSent > 0 ? ", " + std::to_string(notSent) + " not sent" : std::string()) +
                     (count.mayStillBeQueued > 0
                          ? ", " + std::to_string(count.mayStillBeQueued) + " may still be queued"
                          : std::string()) +
                     (told ? ". Please see the error log." : "."),
                 told, 0);
  };
  Touch touch = Touch::kDone;
  vb::VbError refusal;
  const std::vector<std::string> selected(ids.begin() + 1, ids.end());
  const std::optional<GroupWritten> written =
      QueueAlertsMadeFrom(selected, SendMaker(ids, priority, found), late, beside->progress, &touch, &refusal);
  int refused = 0;
  int mayStillBeQueued = 0;
  if (written) {
    for (const std::string& e : found->errors) LogError(e, kSendTag, false);
    for (const DeviceRecord& d : found->lists.noKind)
      LogError("Device " + vb::Left(d.PagerNo, 4) + " has a device or receiver type that cannot be alerted: not sent",
               kSendTag, false);
    SetRecipientLists(std::move(found->lists));
    const SendCount count = SettleDirectPages(*written, false);
    refused = count.refused;
    mayStillBeQueued = count.mayStillBeQueued;
  } else if (touch == Touch::kLate) {
    TellDevicesMayStillBeQueued(selected, "PN000", refusal);
    mayStillBeQueued = static_cast<int>(selected.size());
    beside->timer = runtime().startTimer(1000, [progress = beside->progress, folder] {
      ShowSendProgress(*progress, folder);
    });
  }

  if (gConfirmRecipients.size() <= 1) {
    if (!fromMain && sendHooks.enableControlPanel) sendHooks.enableControlPanel(true);
    if (sendHooks.enableMainWindow) sendHooks.enableMainWindow(true);
  } else {
    GetNextDeviceToConfirm();
  }
  runtime().pumpEvents();
  if (fromMain && sendHooks.focusDeviceList) sendHooks.focusDeviceList();
  std::string told;
  if (refused > 0) told = std::to_string(refused) + " alert(s) could not be queued and were not sent. ";
  if (mayStillBeQueued > 0)
    told += std::to_string(mayStillBeQueued) +
            " alert(s) may still be queued: their folder did not tell in time whether they were, and the error log "
            "says what became of each. ";
  if (!told.empty())
    ReportStatus(told + "Please see the error log.", true, 0);
  else
    ReportStatus(kUsualStatusText);
}

void OperatorSend::GetNextDeviceToConfirm() {
  ++mProcessDevice;
  const bool past = mProcessDevice <= 0 || static_cast<size_t>(mProcessDevice) >= gConfirmRecipients.size();
  // Without a confirmation window the devices to confirm cannot be shown.
  if (past || !sendHooks.showConfirmWindow) {
    mConfirmState = 30;
    ResetAlertState();
    if (sendHooks.unloadConfirmWindow) sendHooks.unloadConfirmWindow();
    if (sendHooks.enableMainWindow) sendHooks.enableMainWindow(true);
    return;
  }
  if (!mConfirmWindowShown) {
    sendHooks.showConfirmWindow(mConfirmAlertLoadingFormID);
    mConfirmWindowShown = true;
  }
  const DeviceRecord d = gConfirmRecipients[static_cast<size_t>(mProcessDevice)];
  if (sendHooks.setConfirmCaption) {
    const std::string previous = sendHooks.confirmCaption ? sendHooks.confirmCaption() : std::string();
    sendHooks.setConfirmCaption(ConfirmCaption(d, previous));
  }
  gCurrentDevice = d;
  if (sendHooks.confirmAlertParameters) sendHooks.confirmAlertParameters();
}

}  // namespace orv

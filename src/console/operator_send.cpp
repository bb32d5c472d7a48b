#include "console/operator_send.h"

#include <sys/stat.h>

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

// Every direct device of a user-recorded kind gets a copy of its own: the
// queue writer consumes the file it is given, so handing all of them the
// one recording would leave every device after the first without it.
std::string CopyOfRecording(const std::string& recording, const std::string& deviceID) {
  try {
    return queuefiles::ClaimAndWrite(
        gProgramFolder, [](const std::string& digits) { return "MsgTemp" + digits + ".WAV"; },
        queuefiles::ReadWholeFile(recording));
  } catch (const vb::VbException& e) {
    LogError("Err #:" + std::to_string(e.error.number) + " - " + e.error.description +
                 " (recording for device " + deviceID + ")",
             kSendTag);
  } catch (const std::exception& e) {
    LogError(std::string("Err #:51 - ") + e.what() + " (recording for device " + deviceID + ")", kSendTag);
  }
  return {};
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

int OperatorSend::QueueDirectRecipients(int priority) {
  const std::string recording = OperatorRecordingPath();
  bool recordingUsed = false;
  bool recordingRefused = false;
  int refused = 0;
  // Queued as one group: a send to thousands of devices costs about one
  // flush of the disk, not one per device.
  std::vector<QueueMessage> messages;
  messages.reserve(gDirectRecipients.size());
  for (size_t i = 1; i < gDirectRecipients.size(); ++i) {
    const DeviceRecord& d = gDirectRecipients[i];
    QueueMessage m = DirectMessage(d, priority);
    if (m.IsVoice) {
      if (!OperatorRecordingExists()) {
        LogError("Device " + m.DeviceID + " needs a user-recorded voice message and none was recorded: not sent",
                 kSendTag, false);
        continue;
      }
      m.VoicePath = CopyOfRecording(recording, m.DeviceID);
      if (m.VoicePath.empty()) continue;
    }
    messages.push_back(std::move(m));
  }
  const std::vector<QueueOutcome> results = QueueAlerts(messages);
  for (size_t i = 0; i < messages.size(); ++i) {
    const QueueMessage& m = messages[i];
    // One that may still be queued (its folder did not answer in time) is
    // told by the writer, now and once it is known: it is not sent again.
    if (results[i] == QueueOutcome::kMayStillBeQueued) {
      ++mayStillBeQueued_;
      continue;
    }
    const bool queued = results[i] == QueueOutcome::kQueued;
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
    if (!queued) {
      ++refused;
      LogQueueRefusal(m, results[i], kSendTag,
                      m.IsVoice ? "not sent; the recording is kept for another Send" : "not sent; send it again");
    }
  }
  // The recording went out with this send, as after a single device; while a
  // device still lacks it, it stays for the operator's next Send.
  if (recordingUsed && !recordingRefused) {
    try {
      queuefiles::DeleteFileForce(recording);
    } catch (const vb::VbException& e) {
      LogError(e.error, kSendTag);
    }
  }
  return refused;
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
  for (const DeviceRecord& d : SortDevicesForSending(ids))
    LogError("Device " + vb::Left(d.PagerNo, 4) + " has a device or receiver type that cannot be alerted: not sent",
             kSendTag, false);

  mayStillBeQueued_ = 0;
  const int refused = QueueDirectRecipients(priority);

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
  if (mayStillBeQueued_ > 0)
    told += std::to_string(mayStillBeQueued_) +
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

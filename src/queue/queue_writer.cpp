// QueueAlert and WriteQueueFile: every alert enters the queue here.
#include <string>
#include <vector>

#include "alerts/alert_codes.h"
#include "alerts/capabilities.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"

namespace orv {

int16_t gLiveVoiceState = 0;
std::string gLiveVoiceDeviceID;
std::string gLiveVoiceFile;

namespace {

const StateReset kQueueWriterReset([] {
  gLiveVoiceState = 0;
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
    ShowMessage("Message Queue folder not found or changed. Please confirm that the folder " + gDatabasePath +
                    "/MsgQueue/" + " exists and that you have the ppropriate access permissions.",
                0, 0, kIconCritical);
  } else if (e.number == 53) {
    ShowMessage("Voice message for Device ID " + m.DeviceID + " not found. Please record voice messgae and retry. ",
                0, 0, kIconCritical);
  }
}

}  // namespace

bool QueueAlert(QueueMessage& message) {
  if (message.AppendUserInfo && gSystemSettings.Append && DeviceAcceptsText(message.DeviceID)) {
    const std::string info = vb::Trim(gSystemSettings.UserInfo);
    if (gSystemSettings.AppendTo == 1) {
      // The device type comes from the device file itself, which every
      // change of the device editor reaches at once.
      std::vector<DeviceRecord> found;
      GetDevice(found, message.DeviceID, false);
      bool display = !found.empty() && found[0].DeviceType == "5";
      // A display text starts with its 7-character display code.
      message.Text = display ? vb::Left(message.Text, 7) + info + vb::Mid(message.Text, 8) : info + message.Text;
    } else if (gSystemSettings.AppendTo == 2) {
      message.Text += info;
    }
  }
  message.MessageType = 2;
  return WriteQueueFile(message);
}

bool WriteQueueFile(QueueMessage& m) {
  // Set once the inbox file is there: a later failure (the partner copy)
  // does not make the caller queue the message a second time.
  bool queued = false;
  try {
    std::string body = ReplaceLineBreaks(m.Text, " ");
    if (m.Priority == 0 && !BeginsWith(m.Source, "PS")) m.Priority = 1;
    if (m.Priority > 9) m.Priority = 9;
    if (m.Priority < 0) m.Priority = 0;

    std::vector<DeviceRecord> found;
    if (!GetDevice(found, m.DeviceID, false) || found.empty()) return false;
    const DeviceRecord& device = found[0];

    if (m.UseDeviceMessage) {
      body = BuildAlertCode(device, false);
    } else if (!m.NoMarker && m.Source != "PS000") {
      body += std::string(kTextMarker);
    }

    std::string kind = kKindText;
    if (m.IsVoice) kind = device.Service == "T" ? kKindWave : VoiceKindOf(m.VoicePath);

    const std::string inbox = queuefiles::InboxFolder();
    auto makeName = [&](const std::string& digits) {
      return queuefiles::QueueFileName(m.DeviceID, digits, m.Source, kind, m.Priority);
    };
    const bool liveSpeaker = IsWirelessSpeaker(device, '3');
    const bool voiceContent = m.IsVoice || m.HasVoiceFile;
    const bool userRecorded = IsUserRecordedDevice(device);

    std::string path;
    if (!voiceContent) {
      path = queuefiles::ClaimAndWrite(inbox, makeName, body + "\r\n");
    } else if (userRecorded && files::Exists(m.VoicePath)) {
      path = queuefiles::ClaimAndWrite(inbox, makeName, queuefiles::ReadWholeFile(m.VoicePath));
    } else {
      // Nothing is written, but a live-voice request still needs its name.
      path = queuefiles::PickFreeName(inbox, makeName);
    }
    queued = true;
    if (liveSpeaker && gLiveVoiceState == 1) {
      gLiveVoiceDeviceID = m.DeviceID;
      gLiveVoiceFile = path;
      gLiveVoiceState = 2;
    }

    const bool liveMessage = m.IsLiveVoice && liveSpeaker;
    if ((BeginsWith(m.Source, "PN") || BeginsWith(m.Source, "PU")) && gSystemSettings.UseRemoteFolder &&
        !liveMessage && queuefiles::PartnerFolderUsable()) {
      const std::string partnerInbox = queuefiles::PartnerInboxFolder();
      const std::string partnerKind = m.IsVoice ? VoiceKindOf(m.VoicePath) : std::string(kKindText);
      auto partnerName = [&](const std::string& digits) {
        return queuefiles::QueueFileName(m.DeviceID, digits, m.Source, partnerKind, m.Priority);
      };
      // An unreachable partner folder is no error: the partner is down.
      if (files::IsDirectory(partnerInbox)) {
        if (!m.IsVoice) {
          queuefiles::ClaimAndWrite(partnerInbox, partnerName, body + "\r\n");
        } else if (userRecorded && files::Exists(m.VoicePath)) {
          queuefiles::ClaimAndWrite(partnerInbox, partnerName, queuefiles::ReadWholeFile(m.VoicePath));
        }
      }
    }

    // The operator's recording is used once.
    if (m.IsVoice && userRecorded && files::Exists(m.VoicePath)) queuefiles::DeleteFileForce(m.VoicePath);
  } catch (const vb::VbException& e) {
    ReportWriterError(e.error, m);
  } catch (const std::exception& e) {
    ReportWriterError(vb::VbError{51, e.what()}, m);
  }
  return queued;
}

void LogQueueRefusal(const QueueMessage& m, const std::string& tag, const std::string& outcome) {
  std::string what = m.UseDeviceMessage ? std::string("the device's own alert")
                     : m.IsVoice        ? std::string("a voice message")
                                        : "\"" + vb::Left(ReplaceLineBreaks(m.Text, " "), 60) + "\"";
  LogError("The message for device " + m.DeviceID + " from " + m.Source + " (" + what +
               ") could not be queued: " + outcome + ".",
           tag, false);
}

}  // namespace orv

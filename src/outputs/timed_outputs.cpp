#include "core/server_state.h"
#include "outputs/timed_outputs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "alerts/alert_codes.h"
#include "core/email.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/timers.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "platform/audio.h"
#include "outputs/pabx_voice.h"
#include "queue/audio_helpers.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"
#include "queue/readers.h"
#include "queue/speech_hooks.h"
#include "records/device.h"
#include "records/tables.h"

namespace orv {

int16_t gAudioOutputState = 0;
bool gAudioOutputBusy = false;
int16_t gEmailOutputState = 0;
bool gEmailOutputBusy = false;
bool gEmailSendResult = false;

namespace {

// The message in progress of one output.
struct OutputMessage {
  DeviceRecord Device;
  std::string DeviceID;
  std::string Text;
  std::string VoicePath;
  std::string Source;
};

OutputMessage gAudioMessage;
OutputMessage gEmailMessage;
// Numbers the e-mail output's sends: only the answer to the latest counts.
uint64_t gEmailSendTicket = 0;

// Clears a busy flag on every way out of the queue read.
struct BusyGuard {
  explicit BusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyGuard() { flag_ = false; }
  bool& flag_;
};

// A numeric device ID as the event's DeviceNo; anything else gives 0.
int32_t DeviceNumber(const std::string& id) {
  const double v = vb::Val(id);
  return (v >= 0 && v <= 9999) ? static_cast<int32_t>(v) : 0;
}

EventRecord PageEvent(const OutputMessage& m, const std::string& text) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventPage;
  e.Source = m.Source;
  e.SourceID = 0;
  e.DeviceNo = DeviceNumber(m.DeviceID);
  e.MessageLength = kEventMessageWidth;
  e.Message = text.substr(0, static_cast<size_t>(kEventMessageWidth));
  return e;
}

void ReportPage(const OutputMessage& m, const std::string& text, bool failed, const std::string& reason) {
  const EventRecord e = PageEvent(m, text);
  ReportEventToMonitors(e);
  ArchiveEvent(e, failed, reason);
}

void RemoveIfExists(const std::string& path) {
  if (path.empty() || !files::Exists(path)) return;
  if (std::remove(path.c_str()) != 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
}

// The steps of the queue timer: a step that throws ends the call where it is;
// the failure is logged so that an output held in one state shows in the log.
void RunStep(void (*step)(), const char* tag) {
  try {
    step();
  } catch (const vb::VbException& e) {
    LogError(e.error.text(), tag, true);
  } catch (const std::exception& e) {
    LogError(vb::VbError{51, e.what()}.text(), tag, true);
  }
}

// --- PC audio output ---------------------------------------------------------

void AudioTakeNext() {
  if (gAudioOutputBusy) return;
  BusyGuard busy(gAudioOutputBusy);
  QueueMessage m;
  if (!GetNextAudioOutMessage(m)) return;
  std::vector<DeviceRecord> devices;
  const bool found = GetDevice(devices, m.DeviceID, true) && !devices.empty();
  if (found && vb::UCase(vb::Trim(devices[0].Service)) == "A") {
    gAudioMessage.Device = devices[0];
    gAudioMessage.DeviceID = devices[0].PagerNo;
    gAudioMessage.Text = m.Text;
    gAudioMessage.VoicePath = m.VoicePath;
    gAudioMessage.Source = m.Source;
    gAudioOutputState = 2;
  } else {
    // Another service, or a device that cannot be read: dropped without a sound or an event.
    gAudioMessage = OutputMessage{};
    gAudioMessage.VoicePath = m.VoicePath;
    gAudioOutputState = 10;
  }
}

void AudioPlayAndReport() {
  OutputMessage& m = gAudioMessage;
  const bool voice = IsVoicePath(m.VoicePath);
  std::string sound;
  if (voice) {
    sound = m.VoicePath;
  } else {
    const double number = vb::Val(m.Text);
    m.Text = NumberText(number);
    if (number > 0 && number <= gMaxVoiceMessages && number == std::floor(number)) {
      const size_t index = static_cast<size_t>(number) - 1;
      if (index < gVoiceMessages.size() && vb::UCase(vb::Trim(gVoiceMessages[index].Active)) == "Y")
        sound = gDatabasePath + "/MsgVoice/" + vb::ZeroPad(static_cast<long long>(number), 3) + ".WAV";
    }
  }
  bool failed = true;
  if (!sound.empty()) failed = !PlayWaveFile(sound);
  if (failed)
    LogError("PC audio output: device " + m.DeviceID + ": " +
                 (sound.empty() ? "no recorded message for \"" + m.Text + "\"" : "cannot play " + sound),
             "ID105", false);

  std::string text = m.Text;
  if (vb::Val(m.Device.DeviceType) == 7) {
    switch (static_cast<int>(vb::Val(m.Device.ReceiverType))) {
      case 1:
        text = "Pre-Recorded Voice Message " + vb::ZeroPad(static_cast<long long>(std::llround(vb::Val(m.Text))), 3);
        break;
      case 2:
        text = "User Recorded Voice Message";
        break;
      case 3:
        text = std::string("Voice Message (") + "Text to Speech" + "): " + GetVoiceByName(queuefiles::BaseName(m.VoicePath));
        break;
      default:
        break;
    }
  }
  gAudioOutputState = 8;
  ReportPage(m, text, failed, "1");
}

void AudioWaitForPlayer() {
  if (platform::IsPlaying()) return;
  platform::StopPlayback();
  // The file goes before the state does: a file that stays would be taken and played again.
  RemoveIfExists(gAudioMessage.VoicePath);
  gAudioMessage = OutputMessage{};
  gAudioOutputState = 0;
}

// --- E-mail output -----------------------------------------------------------

void EmailTakeNext() {
  if (gEmailOutputBusy) return;
  BusyGuard busy(gEmailOutputBusy);
  QueueMessage m;
  if (!GetNextEmailMessage(m)) return;
  std::vector<DeviceRecord> devices;
  if (!GetDevice(devices, m.DeviceID, true) || devices.empty()) {
    LogError("E-mail output: device " + m.DeviceID + " of " + m.FileName + " cannot be read; the message is dropped",
             "ID146", false);
    return;
  }
  gEmailMessage.Device = devices[0];
  gEmailMessage.DeviceID = devices[0].PagerNo;
  gEmailMessage.Text = m.Text;
  gEmailMessage.Source = m.Source;
  gEmailOutputTicks = 0;
  gEmailOutputState = 2;
}

void EmailSend() {
  gEmailOutputTicks = 0;
  const std::string address = EmailAddressOf(gEmailMessage.Device.EmailAddress);
  if (address.empty()) {
    LogError("E-mail output: device " + gEmailMessage.DeviceID + " has no e-mail address; no mail sent", "ID146",
             false);
    gEmailSendResult = false;
    gEmailOutputState = 6;
    return;
  }
  const EmailParts parts = SplitEmailText(gEmailMessage.Text);
  EmailMessage mail;
  mail.Address = address;
  mail.Subject = parts.Subject;
  mail.Text = parts.Body;
  mail.ExtraRecipientCount = 0;
  gEmailSendResult = false;
  gEmailOutputState = 4;
  // The answer comes back while the output waits in state 4; one that comes
  // after the wait has given up belongs to no message any more.
  const uint64_t ticket = ++gEmailSendTicket;
  StartEmail(mail, [ticket](bool sent) {
    if (ticket == gEmailSendTicket && gEmailOutputState == 4) gEmailSendResult = sent;
  });
}

void EmailWaitForResult() {
  if (gEmailOutputTicks >= 1200) {
    ++gEmailSendTicket;
    gEmailSendResult = false;
    gEmailOutputState = 6;
  } else if (gEmailSendResult) {
    gEmailOutputState = 6;
  }
}

void EmailReport() {
  const EmailParts parts = SplitEmailText(gEmailMessage.Text);
  const std::string text = "Email Message - Subject: " + parts.Subject + ", Message: " + parts.Body;
  gEmailOutputState = 8;
  ReportPage(gEmailMessage, text, !gEmailSendResult, "3");
}

void EmailFinish() {
  gEmailMessage = OutputMessage{};
  gEmailOutputTicks = 0;
  gEmailOutputState = 0;
}

}  // namespace

void ProcessPCAudioOutput() {
  runtime().pumpEvents();
  switch (gAudioOutputState) {
    case 0:
      AudioTakeNext();
      break;
    case 2:
      AudioPlayAndReport();
      break;
    case 8:
      gAudioMessage.Device = DeviceRecord{};
      gAudioOutputState = 10;
      break;
    case 10:
      AudioWaitForPlayer();
      break;
    default:
      break;
  }
}

void ProcessEmailOutput() {
  runtime().pumpEvents();
  switch (gEmailOutputState) {
    case 0:
      EmailTakeNext();
      break;
    case 2:
      EmailSend();
      break;
    case 4:
      EmailWaitForResult();
      break;
    case 6:
      EmailReport();
      break;
    case 8:
      EmailFinish();
      break;
    default:
      break;
  }
}

void InstallTimedOutputHooks() {
  timerHooks().processPCAudioOutput = [] { RunStep(ProcessPCAudioOutput, "ID105"); };
  timerHooks().processPABXVoiceOutput = [] { RunStep(ProcessPABXVoiceOutput, "ID105"); };
  timerHooks().advancePABXLineTicks = AdvancePABXLineTicks;
  timerHooks().processEmailOutput = [] { RunStep(ProcessEmailOutput, "ID146"); };
}

void ResetTimedOutputs() {
  gAudioOutputState = 0;
  gAudioOutputBusy = false;
  gAudioMessage = OutputMessage{};
  gEmailOutputState = 0;
  gEmailOutputBusy = false;
  gEmailSendResult = false;
  ++gEmailSendTicket;
  gEmailMessage = OutputMessage{};
}

}  // namespace orv

namespace orv {
namespace {
const StateReset kModuleReset([] { ResetTimedOutputs(); });
}  // namespace
bool IsVoicePath(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string kind = vb::UCase(path.substr(path.size() - 4, 3));
  return kind == ".WA" || kind == ".VO";
}

std::string NumberText(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace orv

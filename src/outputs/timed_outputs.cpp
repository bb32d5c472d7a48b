#include "core/server_state.h"
#include "outputs/timed_outputs.h"

#include <cmath>
#include <exception>
#include <optional>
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
#include "monitor/event_record.h"
#include "platform/audio.h"
#include "outputs/pabx_voice.h"
#include "queue/audio_helpers.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/page_words.h"
#include "queue/queue_sweep.h"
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
  std::string FileName;  // the queue file taken (its path, by which a page in hand is known)
  std::string Text;
  std::string VoicePath;  // where the page is held: the sound of a voice page
  std::string Source;
};

OutputMessage gAudioMessage;
OutputMessage gEmailMessage;
// Numbers the e-mail output's sends: only the answer to the latest counts.
uint64_t gEmailSendTicket = 0;
// The mail server answered the latest send (taken or refused).
bool gEmailAnswered = false;
// The latest send's end was heard: taken, refused, or its exchange over.
bool gEmailHeard = false;
// Why the message in progress cannot be sent, when that is known before the send.
std::string gEmailFailWhy;

// Clears a busy flag on every way out of the queue read.
struct BusyGuard {
  explicit BusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyGuard() { flag_ = false; }
  bool& flag_;
};

// A page given up: through the one failed-page path (log, monitors, archive).
void ReportFailed(const OutputMessage& m, const std::string& text, FailureReason reason, const std::string& why,
                  const char* tag) {
  ReportFailedPage(m.FileName, EventDeviceNumber(m.DeviceID), text, reason, why, tag);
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
  // The page, text or voice, stays on disk in the output's hands until its end
  // is recorded; the page reports remove it then (or set aside a file that
  // cannot be removed). A voice page plays from where it is held: the player
  // reads the whole sound before it starts.
  const std::optional<std::string> held = TakePageInHand(m.VoicePath, "ID105");
  if (!held) return;  // taken meanwhile (while the device file was read)
  if (found && vb::UCase(vb::Trim(devices[0].Service)) == "A") {
    gAudioMessage.Device = devices[0];
    gAudioMessage.DeviceID = devices[0].PagerNo;
    gAudioMessage.FileName = QueueFileOf(m);
    gAudioMessage.Text = m.Text;
    gAudioMessage.VoicePath = *held;
    gAudioMessage.Source = m.Source;
    gAudioOutputState = 2;
  } else {
    // Another service, or a device that cannot be read: not played; the page
    // fails, and the output waits for the player as after a page played.
    gAudioMessage = OutputMessage{};
    gAudioOutputState = 10;
    OutputMessage page;
    page.DeviceID = m.DeviceID;
    page.FileName = QueueFileOf(m);
    ReportFailed(page, m.IsVoice ? "Voice Message" : m.Text, FailureReason::kDeviceNA,
                 found ? "device " + m.DeviceID + " uses service \"" + vb::Trim(devices[0].Service) +
                             "\" now, not PC audio"
                       : "device " + m.DeviceID + " cannot be read",
                 "ID105");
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
    m.Text = vb::NumberText(number);
    if (number > 0 && number <= gMaxVoiceMessages && number == std::floor(number)) {
      const size_t index = static_cast<size_t>(number) - 1;
      if (index < gVoiceMessages.size() && vb::UCase(vb::Trim(gVoiceMessages[index].Active)) == "Y")
        sound = gDatabasePath + "/MsgVoice/" + vb::ZeroPad(static_cast<long long>(number), 3) + ".WAV";
    }
  }
  bool failed = true;
  std::string why;
  bool fileAtFault = false;
  if (!sound.empty()) failed = !PlayWaveFile(sound, &why, &fileAtFault);
  else why = "no recorded voice message \"" + m.Text + "\" to play: record it and make it active in Voice Messages";
  if (failed && voice) {
    // A voice page is named by its queue file, not by the name it is held under.
    const size_t at = why.find(sound);
    if (at != std::string::npos) why.replace(at, sound.size(), m.FileName);
  }
  if (failed && fileAtFault)
    why += voice ? std::string(": send the page again")
                 : ": record voice message " + vb::ZeroPad(static_cast<long long>(vb::Val(m.Text)), 3) +
                       " again in Pre-Recorded Voice Messages";

  gAudioOutputState = 8;
  if (!failed) {
    ReportSentPage(m.FileName, EventDeviceNumber(m.DeviceID), m.Text, m.Source);
    return;
  }
  // The System Monitor's row says why beside the page, as the log does.
  ReportFailed(m, DescribePage(m.Device, m.Text, QueueNameOf(m.FileName)) + " - not played: " + why,
               FailureReason::kDeviceNA, "PC audio did not play it: " + why, "ID105");
}

void AudioWaitForPlayer() {
  if (platform::IsPlaying()) return;
  platform::StopPlayback();
  // The page's file went with its report.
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
    // Its queue file is gone already: the page ends here.
    OutputMessage page;
    page.DeviceID = m.DeviceID;
    page.FileName = QueueFileOf(m);
    ReportFailed(page, DescribeEmailPage(m.Text), FailureReason::kDeviceNA, "device " + m.DeviceID + " cannot be read",
                 "ID146");
    return;
  }
  gEmailMessage.Device = devices[0];
  gEmailMessage.DeviceID = devices[0].PagerNo;
  gEmailMessage.FileName = QueueFileOf(m);
  gEmailMessage.Text = m.Text;
  gEmailMessage.Source = m.Source;
  gEmailFailWhy.clear();
  gEmailOutputTicks = 0;
  gEmailOutputState = 2;
}

void EmailReport();

void EmailSend() {
  gEmailOutputTicks = 0;
  const std::string address = EmailAddressOf(gEmailMessage.Device.EmailAddress);
  if (address.empty()) {
    gEmailFailWhy = "device " + gEmailMessage.DeviceID + " has no e-mail address";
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
  gEmailAnswered = false;
  gEmailHeard = false;
  gEmailOutputState = 4;
  // The answer comes back while the output waits in state 4; one for a
  // message the output no longer holds (a reset) belongs to nothing.
  const uint64_t ticket = ++gEmailSendTicket;
  const bool started = StartEmail(mail, [ticket](bool sent, bool timedOut) {
    if (ticket != gEmailSendTicket || gEmailOutputState != 4) return;
    gEmailHeard = true;
    gEmailSendResult = sent;
    // The mail client's own time-out is no answer: the page fails in the
    // same words as when the output's minute runs out first.
    gEmailAnswered = !timedOut;
    // A mail the server took ends as sent as its answer is heard, not at the
    // output's next ticks: the program's stop, which lets the mail finish,
    // gives it no more ticks, and a page left in hand would go out again.
    if (sent) RunStep(EmailReport, "ID146");
  });
  // No mail went (no address to send to, no thread): there is nothing to hear.
  if (!started) gEmailHeard = true;
}

// A page whose mail failed ends once the output's minute has passed. Its mail
// may still be with its server then (the exchange's own bound runs from the
// send's start, a little after the output's minute): the page waits for the
// answer, which always comes, so that a mail taken late is recorded as sent
// and never failed while its server has it.
void EmailWaitForResult() {
  if (gEmailSendResult || (gEmailOutputTicks >= 1200 && gEmailHeard)) gEmailOutputState = 6;
}

void EmailReport() {
  gEmailOutputState = 8;
  if (gEmailSendResult) {
    ReportSentPage(gEmailMessage.FileName, EventDeviceNumber(gEmailMessage.DeviceID), DescribeEmailPage(gEmailMessage.Text),
                   gEmailMessage.Source);
    return;
  }
  std::string why = gEmailFailWhy;
  if (why.empty())
    why = gEmailAnswered ? "the mail server did not take the mail to " + EmailAddressOf(gEmailMessage.Device.EmailAddress)
                         : "the mail server did not answer within one minute";
  if (!gIsMasterServer) {
    // This server stepped down while the mail was out: the page has not
    // ended, and the active partner, whose mail server may answer, sends it
    // (the step-down's hand-over moves it there).
    LogError("Queue file " + QueueNameOf(gEmailMessage.FileName) + " was not sent by this server, which stepped down: " +
                 why + "; handed to the active partner.",
             "ID146", false);
    ReturnPageInHand(gEmailMessage.FileName);
    return;
  }
  ReportFailed(gEmailMessage, DescribeEmailPage(gEmailMessage.Text), FailureReason::kNoConnect, why, "ID146");
}

void EmailFinish() {
  gEmailMessage = OutputMessage{};
  gEmailFailWhy.clear();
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

std::string EmailPageInFlight() { return gEmailOutputState != 0 ? gEmailMessage.FileName : std::string(); }

void FinishEmailInFlight() {
  if (gEmailOutputState != 0) RunStep(ProcessEmailOutput, "ID146");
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
  gEmailAnswered = false;
  gEmailHeard = false;
  gEmailFailWhy.clear();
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

}  // namespace orv

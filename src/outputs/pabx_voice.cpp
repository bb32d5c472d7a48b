#include "outputs/pabx_voice.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "monitor/event_record.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_sweep.h"
#include "queue/readers.h"
#include "outputs/timed_outputs.h"
#include "queue/speech_hooks.h"
#include "records/tables.h"

namespace orv {

std::vector<PABXLineState> gPABXLineStates;

namespace {

constexpr const char* kPabxTag = "ID105";
platform::Telephony* gTelephony = nullptr;

PABXLineState* LineAt(int line) {
  if (line < 0 || static_cast<size_t>(line) >= gPABXLineStates.size()) return nullptr;
  return &gPABXLineStates[static_cast<size_t>(line)];
}

// The board reports into the line table; a line the table no longer holds
// (the devices were restarted meanwhile) is ignored.
class LineTableReports : public platform::LineReports {
 public:
  void setLinkedLine(int line, int carryingLine) override {
    if (PABXLineState* s = LineAt(line)) s->LinkedLine = static_cast<int16_t>(std::clamp(carryingLine, -1, 32767));
  }
  void setCallResult(int carryingLine, bool delivered) override {
    if (PABXLineState* s = LineAt(carryingLine)) s->CallResult = delivered;
  }
  void setLineStatus(int line, int status) override {
    if (PABXLineState* s = LineAt(line)) s->LineStatus = static_cast<int16_t>(std::clamp(status, -32768, 32767));
  }
};
LineTableReports gLineReports;

// Where the call of a voice message plays its copy from.
std::string VoiceCopyPath(const std::string& file) {
  return files::Join(files::ResolvePathNoCase(gDatabasePath, "MsgQueue/PABXOut/Voice"), queuefiles::FileNameOf(file));
}

// Whether path is a call's copy of a voice message (not a queue file).
bool IsVoiceCopy(const std::string& path) { return !path.empty() && path == VoiceCopyPath(path); }

void ClearMessage(PABXLineState& s) {
  s.DeviceID.clear();
  s.MessageText.clear();
  s.FileName.clear();
  s.VoicePath.clear();
  s.Source.clear();
  s.FailWhy.clear();
  s.Device = DeviceRecord{};
}

// --- the states --------------------------------------------------------------

// State 0: the next message of the queue for this line.
void TakeNext(size_t i) {
  {
    PABXLineState& s = gPABXLineStates[i];
    if (s.Busy) return;
    if (s.LineStatus != platform::kLineFree && s.LineStatus != platform::kLineCallEnded) return;
    s.Busy = true;
  }
  // The flag is cleared on every way out, in whatever table is in force then.
  struct ClearBusy {
    size_t i;
    ~ClearBusy() {
      if (i < gPABXLineStates.size()) gPABXLineStates[i].Busy = false;
    }
  } clearBusy{i};

  QueueMessage m;
  if (!GetNextPABXOutMessage(m)) return;
  std::vector<DeviceRecord> devices;
  const bool found = GetDevice(devices, m.DeviceID, true) && !devices.empty();
  // The reader and the device file let the message loop run: the line table
  // may have been created anew meanwhile; the file then waits for the next pass.
  if (i >= gPABXLineStates.size()) return;
  PABXLineState& s = gPABXLineStates[i];

  if (!found || vb::UCase(vb::Trim(devices[0].Service)) != "P") {
    // Not called: the page fails, and its file goes once its end is
    // recorded. State 10 removes a voice copy a stopped call left behind.
    if (!TakePageInHand(m.VoicePath, kPabxTag)) return;
    ClearMessage(s);
    // A text page's file goes with its end; only a voice copy is the line's.
    s.VoicePath = IsVoicePath(m.FileName) ? VoiceCopyPath(m.FileName) : std::string();
    s.State = 10;
    ReportFailedPage(QueueFileOf(m), EventDeviceNumber(m.DeviceID), IsVoicePath(m.FileName) ? "Voice Message" : m.Text,
                     FailureReason::kDeviceNA,
                     found ? "device " + m.DeviceID + " is not a telephone dial-out device"
                           : "device " + m.DeviceID + " cannot be read",
                     kPabxTag);
    return;
  }

  std::string voicePath = m.VoicePath;
  std::string text = m.Text;
  if (IsVoicePath(m.FileName)) {
    // The call plays a copy of its own, so that the board's sound stays
    // where it is whatever becomes of the queue file (handed out again after
    // a rebuild of the line table); the copy goes when the line is freed.
    const std::string copy = VoiceCopyPath(m.FileName);
    const std::string folder = files::FolderOf(copy);
    if (!FolderExists(folder) && !files::MakeDirs(folder)) throw vb::VbException(vb::ErrorFromErrno(errno, folder));
    files::CopyFileAtomic(m.VoicePath, copy);
    voicePath = copy;
  } else {
    text = vb::NumberText(vb::Val(text));
  }
  // The page stays on disk, in hand, until its end is reported.
  if (!TakePageInHand(m.VoicePath, kPabxTag)) {
    // Taken meanwhile (by another line while the device file was read).
    if (voicePath != m.VoicePath) std::remove(voicePath.c_str());
    return;
  }

  s.Device = devices[0];
  s.DeviceID = devices[0].PagerNo;
  s.MessageText = text;
  s.FileName = QueueFileOf(m);
  // The voice copy the call plays; a text page has none (its queue file goes
  // with its end, and its path may be another page's by then).
  s.VoicePath = voicePath != m.VoicePath ? voicePath : std::string();
  s.Source = m.Source;
  s.FailWhy.clear();
  s.Ticks = 0;
  s.State = 2;
}

// State 2: the sound to play, and the call handed to the board.
void PlaceCall(size_t i) {
  PABXLineState& s = gPABXLineStates[i];
  std::string sound;
  std::string why;
  if (IsVoicePath(s.FileName)) {
    sound = s.VoicePath;
  } else {
    const double number = vb::Val(s.MessageText);
    if (number > 0 && number <= gMaxVoiceMessages && number == std::floor(number)) {
      const size_t index = static_cast<size_t>(number) - 1;
      if (index < gVoiceMessages.size() && vb::UCase(vb::Trim(gVoiceMessages[index].Active)) == "Y")
        sound = files::ResolvePathNoCase(gDatabasePath,
                                         "MsgVoice/" + vb::ZeroPad(static_cast<long long>(number), 3) + ".WAV");
    }
    if (sound.empty()) why = "no recorded message for \"" + s.MessageText + "\"";
  }
  // A call is made only with something to play.
  if (!sound.empty() && !files::Exists(sound)) {
    why = "the sound file " + sound + " is missing";
    sound.clear();
  }
  const std::string number = vb::Trim(s.Device.ExtPhone);
  if (number.empty()) why = "device " + s.DeviceID + " has no dial-out number";
  platform::Telephony* board = gTelephony;
  if (why.empty() && board == nullptr) why = "no telephony board is installed";
  if (!why.empty()) {
    s.FailWhy = why;
    s.CallResult = false;
    s.State = 6;
    return;
  }

  platform::DialoutLimits limits;
  limits.rings = std::max<int>(gSystemSettings.DialoutRings, 0);
  limits.retries = std::max<int>(gSystemSettings.DialoutRetry, 0);
  limits.retryDelaySeconds = std::max<int>(gSystemSettings.DialoutRetryDelay, 0);
  s.CallResult = false;
  if (board->placeCall(static_cast<int>(i), number, sound, limits, gLineReports) != platform::PlaceResult::kPlaced)
    return;  // the board is taken: offered again on the next pass
  // The time-out counts from the placing of the call, so that a wait for a
  // free board does not cut the call short.
  s.Ticks = 0;
  s.State = 4;
}

// State 4: the outcome of the call, or its time-out.
void WaitForOutcome(size_t i) {
  PABXLineState& s = gPABXLineStates[i];
  const PABXLineState* carrier = LineAt(s.LinkedLine);
  if (carrier != nullptr && carrier->CallResult) {
    s.CallResult = true;
    s.State = 6;
    return;
  }
  if (s.LineStatus == platform::kLineCallEnded) {
    s.CallResult = false;
    s.State = 6;
    return;
  }
  const int32_t timeout = PABXCallTimeout(gSystemSettings.DialoutRings, gSystemSettings.DialoutRetry,
                                          gSystemSettings.DialoutRetryDelay);
  if (s.Ticks > timeout) {
    s.CallResult = false;
    s.LineStatus = platform::kLineCallEnded;
    s.State = 6;
    s.FailWhy = "no outcome of the call within " + std::to_string(timeout) + " ticks; the call is given up";
    if (gTelephony != nullptr) gTelephony->hangUp(static_cast<int>(i));
  }
}

// State 6: the page event, shown and archived.
void Report(size_t i) {
  PABXLineState& s = gPABXLineStates[i];
  // The state moves first: a report that fails is not made twice.
  s.State = 8;
  if (!s.CallResult) {
    ReportFailedPage(s.FileName, EventDeviceNumber(s.DeviceID), s.MessageText, FailureReason::kNoConnect,
                     s.FailWhy.empty() ? "the call to device " + s.DeviceID + " did not deliver it" : s.FailWhy,
                     kPabxTag);
    return;
  }
  ReportSentPage(s.FileName, EventDeviceNumber(s.DeviceID), s.MessageText, s.Source);
}

// State 10: the line is free for the next message. The page's file ended
// with its report (a text page's sound is its queue file, in hand until
// then); what goes here is the call's copy of a voice message, which is no
// page: one that cannot be removed is told once and left, and never holds up
// the line.
void RemoveSound(size_t i) {
  PABXLineState& s = gPABXLineStates[i];
  const std::string copy = IsVoiceCopy(s.VoicePath) ? s.VoicePath : std::string();
  ClearMessage(s);
  s.State = 0;
  if (copy.empty() || std::remove(copy.c_str()) == 0) return;
  const int err = errno;
  if (err == ENOENT) return;
  LogError("The call's copy of voice message " + queuefiles::FileNameOf(copy) + " could not be removed (" +
               std::strerror(err) + "); it is left in " + files::FolderOf(copy) + ".",
           kPabxTag, true);
}

void Step(size_t i) {
  switch (gPABXLineStates[i].State) {
    case 0:
      TakeNext(i);
      break;
    case 2:
      PlaceCall(i);
      break;
    case 4:
      WaitForOutcome(i);
      break;
    case 6:
      Report(i);
      break;
    case 8:
      gPABXLineStates[i].Device = DeviceRecord{};
      gPABXLineStates[i].State = 10;
      break;
    case 10:
      RemoveSound(i);
      break;
    default:
      break;
  }
}

}  // namespace

void CreatePABXLineStates() {
  // The lines of the old table give up their calls, so that nothing the
  // board still reports reaches a line of the new one, and their voice
  // copies go: their pages in hand are handed out again by the caller.
  for (size_t i = 0; i < gPABXLineStates.size(); ++i) {
    const PABXLineState& s = gPABXLineStates[i];
    if (s.State == 0) continue;
    if (gTelephony != nullptr) gTelephony->hangUp(static_cast<int>(i));
    if (IsVoiceCopy(s.VoicePath)) std::remove(s.VoicePath.c_str());
  }
  gPABXLineStates.assign(static_cast<size_t>(std::max(gMaxPABXLines, 0)), PABXLineState{});
}

uint64_t gPABXTickCount = 0;

void AdvancePABXLineTicks() { ++gPABXTickCount; }

int32_t PABXCallTimeout(int rings, int retries, int retryDelaySeconds) {
  const long long r = std::max(rings, 0);
  const long long n = std::max(retries, 0);
  const long long d = std::max(retryDelaySeconds, 0);
  const long long ticks = (r * 3 + d) * (n + 1) * 20;
  return static_cast<int32_t>(std::min<long long>(ticks, kMaxPABXCallTimeout));
}

void SetTelephony(platform::Telephony* board) { gTelephony = board; }
platform::Telephony* CurrentTelephony() { return gTelephony; }

platform::TelephonyTimers RuntimeTelephonyTimers() {
  platform::TelephonyTimers t;
  t.start = [](int ms, std::function<void()> fire) { return runtime().startTimer(ms, std::move(fire)); };
  t.stop = [](long id) { runtime().stopTimer(id); };
  return t;
}

void ProcessPABXVoiceOutput() {
  runtime().pumpEvents();
  // One state of every dial-out line, in line order. A line whose step fails
  // is logged and keeps its state; the lines after it are still served.
  for (size_t i = 0; i < gPABXLineStates.size() && i < gPABXLines.size(); ++i) {
    if (vb::Trim(gPABXLines[i].LineType) != "2") continue;
    try {
      Step(i);
    } catch (const vb::VbException& e) {
      LogError(e.error.text() + " (telephone line " + std::to_string(i + 1) + ")", kPabxTag, true);
    } catch (const std::exception& e) {
      LogError(vb::VbError{51, e.what()}.text() + " (telephone line " + std::to_string(i + 1) + ")", kPabxTag, true);
    }
  }
}

void ResetPABXVoiceOutput() {
  gPABXLineStates.clear();
  gTelephony = nullptr;
}

namespace {
const StateReset kPabxVoiceReset([] { ResetPABXVoiceOutput(); });
}  // namespace

}  // namespace orv

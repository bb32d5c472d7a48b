#include "protocols/local_tx.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "platform/audio.h"
#include "platform/audio_stream.h"
#include "protocols/equipment_state.h"
#include "protocols/line_input.h"
#include "protocols/local_tx_command.h"
#include "protocols/serial_ports.h"
#include "queue/audio_helpers.h"
#include "queue/page_words.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"
#include "queue/queue_sweep.h"
#include "queue/readers.h"
#include "queue/speech_hooks.h"
#include "records/code_tables.h"
#include "records/device_table.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr char kEOT = 4;
const std::string kRequestSource = "PS000";

// The states of the port's exchange, kept in PortState::State (which every
// serial handler shares; 0 is idle). A page goes kTakePage, kCheckEncoder,
// kSendPage, then for a voice page kAwaitTransmitter, kStartVoice, kVoice,
// kEndVoice and kAwaitEndAck, else kAwaitPageAck; then kReport,
// kAfterPageDelay, kReleasePage and kDone. An idle pass goes from kTakePage
// to kIdleChoice (or kSetClock), the alarm poll or the clock command, and
// back through kPassEnd or kDone; every six hours the port's probe is asked
// for instead (ProbeEquipmentAgain), which detects the encoder one query a
// pass as at the opening. Every exchange feeds the state of the encoder and
// of its alarm module (equipment_state.h): a page for a silent encoder waits
// in kAwaitEncoder, asked again every 10 s through kCheckEncoder, and an
// idle port asks a silent encoder through kAskEncoder. The encoder's first
// answer after silence asks for the port's probe too: it is detected, and
// its module probed, as at the opening.
enum class TxState : int16_t {
  kTakePage = 0,          // idle: takes the port's next page
  kCheckEncoder = 1,      // a CR was sent: waits for "?99", up to three tries
  kSendPage = 2,          // sends the page's command line
  kAwaitTransmitter = 3,  // a voice page: waits for "!*", the transmitter keyed
  kStartVoice = 4,        // waits out the pre-page delay, starts the voice
  kVoice = 5,             // the voice plays, or a live voice streams
  kAwaitEncoder = 6,      // the encoder is silent: the page waits to ask it again
  kEndVoice = 20,         // a short pause, then EOT ends the voice
  kAwaitEndAck = 21,      // waits for "*", else sends EOT again
  kAwaitPageAck = 22,     // waits for "*" to the page (or the second EOT)
  kReport = 23,           // reports and archives the result
  kAfterPageDelay = 24,   // the port's after-page delay
  kReleasePage = 25,      // ends the voice and frees the port
  kIdleChoice = 30,       // the alarm poll, or nothing this pass
  kAlarmPoll = 31,        // sends "?AS"
  kAwaitAlarmStates = 32, // waits for the alarm states
  kAskEncoder = 37,       // a silent encoder asked again while idle: waits for "?99"
  kSetClock = 41,         // sends the encoder's clock command
  kAwaitClockAck = 42,    // waits for "*" to it
  kPassEnd = 50,          // back to idle, the counters kept
  kDone = 51,             // back to idle, the counters reset
};

TxState StateOf(const PortState& st) { return static_cast<TxState>(st.State); }
void Go(PortState& st, TxState next) { st.State = static_cast<int16_t>(next); }
// The states of a page's exchange, from taking it to freeing the port.
bool InPageExchange(const PortState& st) {
  return StateOf(st) >= TxState::kTakePage && StateOf(st) <= TxState::kReleasePage;
}

// Waits of the exchange, in the port's 50 ms ticks.
constexpr int16_t kBusyGuardTicks = 600;
constexpr int16_t kLivenessTicks = 120;
constexpr int16_t kAckTicks = 200;
constexpr int16_t kTransmitterTicks = 160;
constexpr int16_t kEndOfVoiceTicks = 20;
constexpr int16_t kEndAckTicks = 100;
constexpr int16_t kClockAckTicks = 20;
// Live voice: the go-ahead (kTransmitting of the hand-over) is awaited this long
// once the transmitter is ready; the port is served every 10 ms while the
// voice streams, so a captured buffer waits little in the two-slot ring.
constexpr int16_t kGoAheadTicks = 20;
constexpr int kLiveRate = 8000;
constexpr long kLiveBufferBytes = 512;
constexpr long kLiveBuffers = 2;
constexpr long kStreamPortTimerMs = 10;
constexpr long kPortTimerMs = 50;
constexpr int kLiveDefaultSeconds = 300;
// Idle duties, in minutes: a new detection of the encoder, and its clock set
// at least this often outside the night windows.
constexpr long long kRedetectMinutes = 360;
constexpr long long kClockEveryMinutes = 180;

bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }
int Receiver(const DeviceRecord& d) { return static_cast<int>(vb::Val(RecordText(d.ReceiverType))); }
std::string TypeOf(const DeviceRecord& d) { return vb::Left(d.DeviceType, 1); }

const PortSettingsRecord* SettingsOf(int portIndex) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gSerialPorts.size()) return nullptr;
  return &gSerialPorts[static_cast<size_t>(portIndex)];
}

void Send(int portIndex, const std::string& bytes) { WritePort(portIndex, bytes); }

std::string ReceiverLetter(const PortState& st) {
  if (st.Source == kRequestSource) return "A";
  const std::string type = TypeOf(st.Device);
  const int rt = Receiver(st.Device);
  if (type == "1") return (rt >= 2 && rt <= 4) ? "S" : "A";
  if (type == "4") {
    std::string letter = TranslatePagerTypeLetter(rt, true);
    return letter.empty() ? "A" : letter;
  }
  return "A";
}

}  // namespace

// Only the two times are written, over the record as the file holds it now:
// a device editor's Save made since the page was taken stays.
void StampLocalTXRequest(PortState& st) {
  const double id = vb::Val(RecordText(st.Device.PagerNo));
  const long k = static_cast<long>(id) - 1;
  if (id != static_cast<double>(k + 1) || k < 0 || static_cast<size_t>(k) >= gDeviceTable.size())
    throw vb::VbException(vb::MakeError(9));
  DeviceTableEntry& e = gDeviceTable[static_cast<size_t>(k)];
  const double now = vb::ToOleDate(runtime().now());
  if (StartsWith(st.MessageText, "QS01")) e.SVTestRequestTime = now;
  else e.QueryRequestDateTime = now;
  st.Device.SupervisionRequestTime = e.SVTestRequestTime;
  std::optional<double> response;
  if (st.Device.TestMode && st.Device.TestResponsePort > 0) {
    static std::mt19937 gen;
    gen.seed(static_cast<unsigned>(runtime().now().time_since_epoch().count()));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int n = 10 + static_cast<int>(6 * uniform(gen));
    e.SVTestResponseTime = e.SVTestRequestTime + n / 86400.0;
    e.SVTestResponseSource = st.Device.TestResponsePort;
    st.Device.SupervisionResponseTime = e.SVTestResponseTime;
    response = e.SVTestResponseTime;
  }
  if (!WriteSupervisionTimes(static_cast<int32_t>(k + 1), e.SVTestRequestTime, response))
    LogError("Local TX port: the request time of device " + vb::ZeroPad(k + 1, 4) + " could not be written",
             "ID118-1", false);
}

namespace {

std::string ContactBody(const std::string& code) {
  const std::string action = vb::Mid(code, 5, 1);
  if (action == "1") return "CR1" + vb::Left(code, 4) + "*";
  if (action == "3") return "CR0" + vb::Left(code, 4) + "*";
  if (action == "2") return "CR10000*";
  return "";
}

std::string ControlledBody(const std::string& code) {
  const std::string action = vb::Mid(code, 5, 1);
  if (action != "1" && action != "2" && action != "3") return "";
  const bool on = action != "3";
  const std::string duration = action == "2" ? "0000" : vb::Left(code, 4);
  std::string n;
  if (code.size() == 6) {
    const char channel = code[5];
    if (channel == '0') n = on ? "1" : "0";
    else if (channel == '1') n = on ? "3" : "2";
    else if (channel == '2') n = on ? "5" : "4";
  } else {
    n = on ? "1" : "0";
  }
  return (n.empty() ? std::string() : "CD" + n) + duration + "*";
}

std::string Body(const PortState& st, const std::string& code) {
  const DeviceRecord& d = st.Device;
  const std::string type = TypeOf(d);
  const int rt = Receiver(d);
  const std::string param3 = std::to_string(d.AlertParam3);
  if (type == "1") {
    if (rt == 1) return code.size() == 5 ? "GT" + code + "*" : "GM" + vb::Left(code, 6) + "*";
    if (rt == 2) return "VM" + vb::Mid(code, 4, 1) + "0*";
    return "VM" + param3 + "0*";
  }
  if (type == "3") return ControlledBody(code);
  if (type == "2") return ContactBody(code);
  if (type == "5") {
    if (code.size() == 3) return "SB" + code + "*";
    return "SB" + vb::Left(code, 7) + "*" + (st.MessageText.size() > 7 ? st.MessageText.substr(7) : std::string());
  }
  if (type == "4" && rt == 4) return "VM" + vb::Mid(code, 4, 1) + "0*";
  if (type == "4" && (rt == 5 || rt == 6)) return "VM" + param3 + "0*";
  return st.VoicePage ? std::string() : vb::Left(st.MessageText, 240);
}

// Closes the capture and the sound output of a live page and serves the
// port at its usual pace again.
void StopLiveStream(PortState& st) {
  if (st.LiveStream == LiveStreamState::kClosed) return;
  if (st.LiveStream == LiveStreamState::kStreaming) SetPortTimerInterval(kPortTimerMs);
  st.LiveStream = LiveStreamState::kClosed;
  gAudioCaptureOn = false;
  StopAudioCapture();
  platform::StopPcmStream();
}

// Ends the sound of a voice page.
void EndVoice(PortState& st) {
  if (st.IsLiveVoice) StopLiveStream(st);
  else platform::StopPlayback();
}

// Ends the page in progress: sent when the encoder accepted it (StepDone),
// else failed with reason and why (a request's failure only archived: the
// supervision cycle tells its answer or its silence). Its file, in hand, goes
// with the report once the archive line is written. Then the after-page delay.
void EndPage(int portIndex, PortState& st, FailureReason reason, const std::string& why);

// True while the port holds a page taken by this driver whose end is not
// reported yet.
bool HoldsUnreportedPage(const PortState& st) {
  return st.Busy && !st.QueueFile.empty() && StateOf(st) < TxState::kReport;
}

// Writes bytes of the page's exchange (carriesPage: the page's command line,
// WritePageBytes). A port that does not take them (the port closed, its
// queue full) ends the page at once as failed (TX N/A) with the cause, every
// time: false then. On a line that is lost the page is the port manager's
// to end: it fails once its command had gone, else it goes back to wait for
// the port.
bool SendForPage(int portIndex, PortState& st, const std::string& bytes, bool carriesPage = false) {
  std::string why;
  if (carriesPage ? WritePageBytes(portIndex, bytes, &why) : WritePort(portIndex, bytes, &why)) return true;
  if (PortLineLost(portIndex)) return false;
  st.StepDone = false;
  EndPage(portIndex, st, FailureReason::kTxNA, "the port did not take the page (" + why + ")");
  return false;
}

void Fail(int portIndex, PortState& st, const std::string& why) {
  st.StepDone = false;
  st.FailWhy = why;
  st.LineBuffer.clear();
  st.Ticks = 0;
  // What of the page still waits to go out (a line that stopped taking it)
  // never reaches the encoder: the end of transmission goes alone.
  DiscardPortOutput(portIndex);
  Send(portIndex, std::string(1, kEOT));
  Go(st, TxState::kReport);
}

// The voice file of the page: a queued voice file itself, where it is held,
// else the recorded message whose number the text begins with (MessageText
// becomes that number).
std::string VoiceFileOf(PortState& st) {
  const std::string kind = st.QueueFile.size() >= 4 ? vb::UCase(st.QueueFile.substr(st.QueueFile.size() - 4, 3)) : "";
  if (kind == ".WA" || kind == ".VO") return st.HeldFile;
  const long n = static_cast<long>(vb::Val(vb::Left(st.MessageText, 3)));
  st.MessageText = std::to_string(n);
  if (n < 1 || n > gMaxVoiceMessages || static_cast<size_t>(n) > gVoiceMessages.size()) return "";
  if (vb::Left(gVoiceMessages[static_cast<size_t>(n - 1)].Active, 1) != "Y") return "";
  return gDatabasePath + "/MsgVoice/" + vb::ZeroPad(n, 3) + ".WAV";
}

void WaitForEncoder(int portIndex, PortState& st);

// Takes the port's next page. The reader lets window messages run, so the
// port is looked up again afterwards.
void TakePage(int portIndex, PortState& st) {
  if (st.Busy) {
    if (st.Ticks > kBusyGuardTicks) Go(st, TxState::kDone);
    return;
  }
  // A late "*" would be taken for the page's: it waits in its folder.
  if (LateAnswerAwaited(portIndex)) return;
  st.Busy = true;
  // No page of this pass yet: an error before one is taken ends none.
  st.QueueFile.clear();
  QueueMessage m;
  const bool taken = GetNextSerialOutMessage(m, portIndex);
  PortState* now = PortAt(portIndex);
  if (!now) return ReturnPageInHand(QueueFileOf(m));
  if (!taken) {
    now->Busy = false;
    return;
  }
  // The reader leaves a voice or live page where it is: it goes into the
  // port's hands here, as a text page went in the reader, until its end is
  // recorded. Gone meanwhile: no page.
  std::optional<std::string> held;
  if (m.KeepFile || m.IsLiveVoice) {
    held = TakePageInHand(m.VoicePath, "ID118-1");
    if (!held) {
      now->Busy = false;
      return;
    }
  }
  now->DeviceID = vb::Left(m.DeviceID, 4);
  now->VoicePage = m.KeepFile;
  now->QueueFile = m.VoicePath;
  now->HeldFile = held.value_or(std::string());
  now->IsLiveVoice = m.IsLiveVoice;
  // The page as queued, until its device is read: what an error ends.
  now->Device = BlankDeviceRecord();
  now->Source = m.Source;
  now->MessageText = m.Text;
  std::vector<DeviceRecord> found;
  const bool known = GetDevice(found, now->DeviceID, true) && !found.empty();
  now = PortAt(portIndex);
  if (!now) return ReturnPageInHand(QueueFileOf(m));
  if (!known) {
    now->Busy = false;
    FailPortPage(portIndex, QueueFileOf(m), m.DeviceID, m.KeepFile || m.IsLiveVoice ? "Voice Message" : m.Text,
                 FailureReason::kDeviceNA, "device " + vb::Left(m.DeviceID, 4) + " cannot be read or is deleted");
    return;
  }
  now->Device = found.front();
  // A live page is a voice page too: the transmitter is keyed ("!*") and
  // the pre-page delay passes before the operator's voice goes out.
  if (IsLocalTXVoiceDevice(now->Device)) now->VoicePage = true;
  now->StepDone = false;
  now->FailWhy.clear();
  now->LineBuffer.clear();
  now->PageArrival = ArrivalOfPage(now->QueueFile);
  ResetPortCounters(portIndex, true);
  // A silent encoder is asked again on its own clock, not once per page.
  if (EquipmentSilent(static_cast<size_t>(portIndex), EquipmentPiece::kMain)) return WaitForEncoder(portIndex, *now);
  Go(*now, TxState::kCheckEncoder);
  (void)SendForPage(portIndex, *now, "\r");
}

// The encoder answered a CR with "?99", which its state hears
// (EncoderAnswered: its first answer after silence has it detected again, as
// at the opening). True when it did.
bool EncoderPrompted(int portIndex, PortState& st) {
  if (!st.LineBuffer.empty() && st.LineBuffer[0] == '\0') st.LineBuffer.erase(0, 1);
  if (!StartsWith(st.LineBuffer, "?99")) return false;
  EncoderAnswered(static_cast<size_t>(portIndex));
  return true;
}

// Once the encoder answered the page's CR, the page's command goes. True then.
bool PageGoesOn(int portIndex, PortState& st) {
  if (!EncoderPrompted(portIndex, st)) return false;
  st.Ticks = 0;
  Go(st, TxState::kSendPage);
  return true;
}

// The page for the encoder, which is silent, waits for it (kAwaitEncoder); a
// live page, whose speaker cannot wait, fails. Wake-ups that still wait to
// go out (a line that stopped taking bytes) are dropped: the encoder is asked
// again with one.
void WaitForEncoder(int portIndex, PortState& st) {
  st.LineBuffer.clear();
  st.Ticks = 0;
  DiscardPortOutput(portIndex);
  if (!st.IsLiveVoice) return Go(st, TxState::kAwaitEncoder);
  st.StepDone = false;
  st.FailWhy = "the encoder did not answer";
  Go(st, TxState::kReport);
}

// The page has waited its time for the silent encoder: it fails (No
// Connect), as a page for any silent equipment does. True when it did.
bool PageOutwaitedEncoder(int portIndex, PortState& st) {
  const size_t i = static_cast<size_t>(portIndex);
  if (!PageOutwaitedSilence(i, st.PageArrival)) return false;
  st.StepDone = false;
  DiscardPortOutput(portIndex);
  EndPage(portIndex, st, FailureReason::kNoConnect, SilentEquipmentWhy(EquipmentWho(i, EquipmentPiece::kMain)));
  return true;
}

// kCheckEncoder: a CR was sent, the encoder answers "?99". A CR it leaves
// unanswered kLivenessTicks is an unanswered exchange of the encoder: another
// CR follows until the encoder is silent (three CRs), then the page waits
// for it. A silent encoder's page is looked at on every pass, so that it
// fails at the time its status line promised.
void CheckLiveness(int portIndex, PortState& st) {
  const size_t i = static_cast<size_t>(portIndex);
  if (PageGoesOn(portIndex, st)) return;
  if (st.Ticks <= kLivenessTicks) {
    if (EquipmentSilent(i, EquipmentPiece::kMain)) PageOutwaitedEncoder(portIndex, st);
    return;
  }
  st.LineBuffer.clear();
  st.Ticks = 0;
  EquipmentUnanswered(i, EquipmentPiece::kMain);
  if (EquipmentSilent(i, EquipmentPiece::kMain)) return WaitForEncoder(portIndex, st);
  (void)SendForPage(portIndex, st, "\r");
}

// kAwaitEncoder: the page waits for the silent encoder, which is asked again
// (kCheckEncoder) every 10 s; an answer that comes late is taken too.
void AwaitEncoder(int portIndex, PortState& st) {
  const size_t i = static_cast<size_t>(portIndex);
  if (PageGoesOn(portIndex, st)) return;
  st.LineBuffer.clear();
  if (PageOutwaitedEncoder(portIndex, st)) return;
  const bool silent = EquipmentSilent(i, EquipmentPiece::kMain);
  if (silent && !EquipmentAskDue(i, EquipmentPiece::kMain)) return;
  if (silent) EquipmentAsked(i, EquipmentPiece::kMain);
  DiscardPortOutput(portIndex);
  ResetPortCounters(portIndex, true);
  Go(st, TxState::kCheckEncoder);
  (void)SendForPage(portIndex, st, "\r");
}

void SendPage(int portIndex, PortState& st) {
  if (st.Source == kRequestSource) StampLocalTXRequest(st);
  const std::string line = LocalTXCommandLine(st);
  st.LineBuffer.clear();
  ResetPortCounters(portIndex, true);
  st.Ticks = 0;
  const std::string terminator = st.Terminator == "None" ? std::string() : st.Terminator;
  Go(st, st.Source != kRequestSource && st.VoicePage ? TxState::kAwaitTransmitter : TxState::kAwaitPageAck);
  (void)SendForPage(portIndex, st, line + terminator, true);
}

void EndPage(int portIndex, PortState& st, FailureReason reason, const std::string& why) {
  const QueueMessage page = PageInHand(st);
  const std::string text = LocalTXEventText(st);
  if (st.StepDone) {
    PortPageSent(page, text);
  } else if (st.Source == kRequestSource) {
    ArchiveFailedPage(st.QueueFile, static_cast<int32_t>(vb::Val(st.DeviceID)), text, st.Source, reason);
  } else {
    FailPortPage(portIndex, st.QueueFile, st.DeviceID, text, reason, why);
  }
  st.Ticks = 0;
  const PortSettingsRecord* cfg = SettingsOf(portIndex);
  const int delay = cfg ? cfg->AfterPageDelay : 0;
  st.DelayUntil = runtime().now() + std::chrono::seconds(delay);
  Go(st, TxState::kAfterPageDelay);
}

// Whatever the encoder did not do is the device's failure (Device N/A).
void ReportResult(int portIndex, PortState& st) {
  EndPage(portIndex, st, FailureReason::kDeviceNA, st.FailWhy.empty() ? "the encoder did not accept it" : st.FailWhy);
}

// kStartVoice of a live page, once the pre-page delay has passed: opens the
// microphone capture and the streaming sound output and offers the operator
// the go-ahead (kGoAhead of the hand-over).
void StartLiveStream(int portIndex, PortState& st) {
  if (gLiveVoiceState != LiveVoiceState::kQueued) {
    // The operator's window gave up waiting: nobody is there to speak.
    Fail(portIndex, st, "the live voice request ended before the transmitter was ready");
    return;
  }
  std::string why;
  bool ready = StartAudioCapture();
  if (!ready) {
    why = "the microphone capture could not be started";
  } else if (!platform::StartPcmStream(kLiveRate, &why)) {
    gAudioCaptureOn = false;
    StopAudioCapture();
    why = "the sound output could not be opened: " + why;
    ready = false;
  } else if (!InitAudioBuffers(kLiveBufferBytes, kLiveBuffers)) {
    gAudioCaptureOn = false;
    StopAudioCapture();
    platform::StopPcmStream();
    why = "no memory for the audio buffers";
    ready = false;
  }
  if (!ready) {
    gLiveVoiceState = LiveVoiceState::kNotAvailable;
    Fail(portIndex, st, "live voice not available: " + why);
    return;
  }
  st.LiveStream = LiveStreamState::kOpen;
  gAudioMuted = false;
  gAudioCaptureOn = true;
  gLiveVoiceState = LiveVoiceState::kGoAhead;
  st.Ticks = 0;
  Go(st, TxState::kVoice);
}

// Hands every filled ring slot to the sound output, in ring order.
void SendFilledSlots() {
  while (!gAudioRing.empty()) {
    if (gAudioRingReadIndex < 0 || static_cast<size_t>(gAudioRingReadIndex) >= gAudioRing.size())
      gAudioRingReadIndex = 0;
    AudioRingSlot& slot = gAudioRing[static_cast<size_t>(gAudioRingReadIndex)];
    if (!slot.Filled) return;
    platform::WritePcmStream(GetNextAudioBuffer(slot.Samples));
    if (gAudioRingCount > 0) --gAudioRingCount;
    slot.Filled = false;
    slot.Free = true;
    if (static_cast<size_t>(++gAudioRingReadIndex) >= gAudioRing.size()) gAudioRingReadIndex = 0;
  }
}

// kVoice of a live page: waits for the go-ahead, then streams until the
// operator ends (kEnded of the hand-over) or the longest voice time has passed.
void StreamLive(int portIndex, PortState& st) {
  if (gLiveVoiceState == LiveVoiceState::kGoAhead) {
    if (st.Ticks < kGoAheadTicks) return;
    // Nobody took the go-ahead: the attempt is closed.
    gLiveVoiceState = LiveVoiceState::kAbandoned;
    StopLiveStream(st);
    Fail(portIndex, st, "the live voice go-ahead was not taken");
    return;
  }
  if (gLiveVoiceState == LiveVoiceState::kTransmitting) {
    if (st.LiveStream == LiveStreamState::kOpen) {
      st.LiveStream = LiveStreamState::kStreaming;
      SetPortTimerInterval(kStreamPortTimerMs);
    }
    SendFilledSlots();
    using std::chrono::floor;
    using std::chrono::seconds;
    if (floor<seconds>(runtime().now()) < floor<seconds>(st.VoiceDeadline)) return;
    gLiveVoiceState = LiveVoiceState::kEnded;
  }
  // Ended by the operator, at the deadline, or the attempt was closed
  // elsewhere: the voice part ends and the page goes on as any voice page.
  if (gLiveVoiceState == LiveVoiceState::kEnded) SendFilledSlots();
  StopLiveStream(st);
  st.Ticks = 0;
  Go(st, TxState::kEndVoice);
}

void FirstStage(int portIndex, PortState& st) {
  switch (StateOf(st)) {
    case TxState::kTakePage: TakePage(portIndex, st); break;
    case TxState::kCheckEncoder: CheckLiveness(portIndex, st); break;
    case TxState::kAwaitEncoder: AwaitEncoder(portIndex, st); break;
    case TxState::kSendPage: SendPage(portIndex, st); break;
    case TxState::kAwaitTransmitter:
      if (StartsWith(st.LineBuffer, "!*")) {
        long seconds = gSystemSettings.VoiceMaxTime;
        if (st.IsLiveVoice && seconds <= 0) seconds = kLiveDefaultSeconds;
        st.VoiceDeadline = runtime().now() + std::chrono::seconds(seconds + 3);
        st.Ticks = 0;
        Go(st, TxState::kStartVoice);
      } else if (st.Ticks >= kTransmitterTicks) {
        ExchangeUnanswered(portIndex, std::chrono::milliseconds(kTransmitterTicks * 50));
        Fail(portIndex, st, "the encoder did not key the transmitter for the voice (no \"!*\")");
      }
      break;
    case TxState::kStartVoice: {
      if (st.Ticks <= gSystemSettings.PrePageDelay * 20 + 40) break;
      if (st.IsLiveVoice) {
        StartLiveStream(portIndex, st);
        break;
      }
      const std::string file = VoiceFileOf(st);
      if (!file.empty() && PlayWaveFile(file)) {
        st.Ticks = 0;
        Go(st, TxState::kVoice);
      } else {
        Fail(portIndex, st,
             "voice message " + (file.empty() ? st.MessageText + " is not available" : file + " could not be played"));
      }
      break;
    }
    case TxState::kVoice: {
      if (st.IsLiveVoice) {
        StreamLive(portIndex, st);
        break;
      }
      using std::chrono::floor;
      using std::chrono::seconds;
      const bool pastDeadline = floor<seconds>(runtime().now()) >= floor<seconds>(st.VoiceDeadline);
      if (pastDeadline || !platform::IsPlaying()) {
        st.Ticks = 0;
        Go(st, TxState::kEndVoice);
      }
      break;
    }
    case TxState::kEndVoice:
      if (st.Ticks > kEndOfVoiceTicks) {
        st.LineBuffer.clear();
        ResetPortCounters(portIndex, true);
        Go(st, TxState::kAwaitEndAck);
        (void)SendForPage(portIndex, st, std::string(1, kEOT));
      }
      break;
    case TxState::kAwaitEndAck:
      if (StartsWith(st.LineBuffer, "*")) {
        st.StepDone = true;
        st.Ticks = 0;
        Go(st, TxState::kReport);
      } else if (st.Ticks > kEndAckTicks) {
        st.LineBuffer.clear();
        ResetPortCounters(portIndex, true);
        Go(st, TxState::kAwaitPageAck);
        (void)SendForPage(portIndex, st, std::string(1, kEOT));
      }
      break;
    case TxState::kAwaitPageAck:
      if (StartsWith(st.LineBuffer, "*")) {
        st.StepDone = true;
        st.Ticks = 0;
        Go(st, TxState::kReport);
      } else if (st.Ticks >= kAckTicks) {
        // Its "*" may still come: it decides no later page.
        ExchangeUnanswered(portIndex, std::chrono::milliseconds(kAckTicks * 50));
        Fail(portIndex, st, "the encoder did not acknowledge the page");
      }
      break;
    case TxState::kReport: ReportResult(portIndex, st); break;
    case TxState::kAfterPageDelay: {
      const PortSettingsRecord* cfg = SettingsOf(portIndex);
      const bool force = cfg && cfg->ForceAfterPageDelay;
      if (st.Source != kRequestSource && force && runtime().now() < st.DelayUntil) break;
      st.Ticks = 0;
      Go(st, TxState::kReleasePage);
      break;
    }
    case TxState::kReleasePage:
      if (st.Source == kRequestSource) {
        Go(st, TxState::kDone);
        break;
      }
      if (st.VoicePage || st.IsLiveVoice) EndVoice(st);
      st.LineBuffer.clear();
      ResetPortCounters(portIndex, true);
      st.Busy = false;
      Go(st, TxState::kDone);
      break;
    default: break;
  }
}

// Models that take no alarm poll.
bool SkipsAlarmPoll(const PortState& st) {
  const std::string m = vb::UCase(vb::Trim(st.ModelLetter));
  return m == "Z" || m == "X" || m == "R" || m == "Y" || m == "W";
}

bool InputQuiet(int portIndex, const PortState& st) {
  if (!st.RxBuffer.empty()) return false;
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gCommPorts.size() || !gCommPorts[static_cast<size_t>(portIndex)])
    return true;
  return gCommPorts[static_cast<size_t>(portIndex)]->InBufferCount() <= 0;
}

void DiscardWaitingInput(int portIndex) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gCommPorts.size()) return;
  if (clsSerialCommAPI* port = gCommPorts[static_cast<size_t>(portIndex)].get()) port->InBufferCount(0);
}

// Minute boundaries passed from a to b, on the local clock.
long long MinutesBetween(TimePoint a, TimePoint b) {
  return static_cast<long long>(std::floor(vb::ToOleDate(b) * 1440.0 + 1e-6)) -
         static_cast<long long>(std::floor(vb::ToOleDate(a) * 1440.0 + 1e-6));
}

int SecondsOfDay(const vb::DateParts& p) { return p.hour * 3600 + p.minute * 60 + p.second; }

// The idle decision: now and then a new detection of the encoder, then the
// clock duty (kSetClock) or the alarm poll (kIdleChoice).
void IdleDuties(int portIndex) {
  PortState* st = PortAt(portIndex);
  if (!st) return;
  const size_t i = static_cast<size_t>(portIndex);
  if (EquipmentAskDue(i, EquipmentPiece::kMain) && InputQuiet(portIndex, *st)) {
    // A silent encoder is asked again, as before a page.
    EquipmentAsked(i, EquipmentPiece::kMain);
    st->LineBuffer.clear();
    ResetPortCounters(portIndex, true);
    Send(portIndex, "\r");
    Go(*st, TxState::kAskEncoder);
    return;
  }
  const TimePoint now = runtime().now();
  if (MinutesBetween(st->LastDetect, now) > kRedetectMinutes && InputQuiet(portIndex, *st)) {
    // Detected again by the port's probe, as at the opening, once the port
    // is idle: its queries and answers are steps of the port's exchange, and
    // no pass waits for the encoder.
    st->LastDetect = now;
    ProbeEquipmentAgain(i);
    Go(*st, TxState::kDone);
    return;
  }
  const PortSettingsRecord* cfg = SettingsOf(portIndex);
  if (!cfg || !cfg->SyncDaily) {
    Go(*st, TxState::kIdleChoice);
    return;
  }
  const vb::DateParts local = vb::LocalParts(now);
  const int timeOfDay = SecondsOfDay(local);
  const vb::DateParts from = vb::FromOleDate(cfg->TimeSignalFrom);
  // Minutes (boundaries) from the time of day to the signal time of the same
  // day: the window before it never reaches back past midnight.
  const int toSignal = (from.hour * 60 + from.minute) - (local.hour * 60 + local.minute);
  const bool nightWindow = timeOfDay >= 1 * 3600 + 55 * 60 && timeOfDay <= 1 * 3600 + 59 * 60;
  const long long sinceSync = MinutesBetween(st->LastTimeSyncTime, now);
  if (nightWindow || (toSignal >= 1 && toSignal <= 5)) {
    Go(*st, sinceSync >= 1 ? TxState::kSetClock : TxState::kIdleChoice);
  } else if (sinceSync > kClockEveryMinutes) {
    Go(*st, TxState::kSetClock);
  } else {
    st->TimeSyncDone = false;
    Go(*st, TxState::kIdleChoice);
  }
}

void SecondStage(int portIndex, PortState& st) {
  switch (StateOf(st)) {
    case TxState::kIdleChoice:
      if (SkipsAlarmPoll(st)) Go(st, TxState::kDone);
      else if (st.Ticks > 20)
        Go(st, EquipmentAnswers(static_cast<size_t>(portIndex), EquipmentPiece::kAlarmModule) ? TxState::kAlarmPoll
                                                                                               : TxState::kDone);
      else Go(st, TxState::kPassEnd);
      break;
    default: break;
  }
  switch (StateOf(st)) {
    case TxState::kAlarmPoll:
      if (!InputQuiet(portIndex, st)) {
        Go(st, TxState::kDone);
        break;
      }
      st.LineBuffer.clear();
      ResetPortCounters(portIndex, true);
      DiscardWaitingInput(portIndex);
      Send(portIndex, "?AS\r");
      Go(st, TxState::kAwaitAlarmStates);
      return;
    case TxState::kSetClock: {
      const PortSettingsRecord* cfg = SettingsOf(portIndex);
      if (!cfg || !cfg->SyncDaily) {
        Go(st, TxState::kDone);
        break;
      }
      const std::string command = EncoderClockCommand(st.ModelLetter, st.EncoderVersion, runtime().now());
      if (!InputQuiet(portIndex, st)) {
        Go(st, TxState::kDone);
        break;
      }
      st.LineBuffer.clear();
      ResetPortCounters(portIndex, true);
      DiscardWaitingInput(portIndex);
      Send(portIndex, command + "\r");
      Go(st, TxState::kAwaitClockAck);
      return;
    }
    case TxState::kAwaitClockAck:
      if (StartsWith(st.LineBuffer, "*")) {
        // An encoder that takes no clock command may leave it unacknowledged:
        // only its acknowledgement says anything of it.
        EncoderAnswered(static_cast<size_t>(portIndex));
        st.TimeSyncDone = true;
        st.LastTimeSyncTime = runtime().now();
        Go(st, TxState::kDone);
      } else if (st.Ticks > kClockAckTicks) {
        Go(st, TxState::kDone);
      } else {
        return;
      }
      break;
    case TxState::kAwaitAlarmStates: {
      if (st.Ticks > 10) {
        // No states: a poll the module left unanswered (a few make it silent).
        EquipmentUnanswered(static_cast<size_t>(portIndex), EquipmentPiece::kAlarmModule);
        Go(st, TxState::kDone);
        break;
      }
      if (vb::Trim(st.LineBuffer).empty()) return;
      const std::string s = st.LineBuffer.substr(0, st.LineBuffer.size() - 1);
      if (s.size() >= 2 && s.front() == 'S' && s.back() == '*') {
        st.AlarmStates = s.substr(1, s.size() - 2);
        st.AlarmPointCount = static_cast<int16_t>(std::min<size_t>(st.AlarmStates.size(), 32767));
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kAlarmModule);
        Go(st, TxState::kDone);
      }
      break;
    }
    case TxState::kAskEncoder:
      if (!EncoderPrompted(portIndex, st)) {
        if (st.Ticks <= kLivenessTicks) return;
        EquipmentUnanswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
      }
      Go(st, TxState::kDone);
      break;
    default: break;
  }
  switch (StateOf(st)) {
    case TxState::kPassEnd:
    case TxState::kDone:
      st.LineBuffer.clear();
      ResetPortCounters(portIndex, StateOf(st) == TxState::kDone);
      Go(st, TxState::kTakePage);
      st.Busy = false;
      break;
    default: break;
  }
}

// The number in a field of digits; anything else reads as 0.
int FieldNumber(const std::string& field) {
  int v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    if (v > 9999999) return 0;
  }
  return v;
}

// A status frame of the encoder ("!SE" event, "!SP" page made by the
// encoder): shown and archived as reported by the encoder; frames of source
// "0" are consumed silently, frames of its wireless receiver (source ":") go
// to the wireless trigger handling. The frame is always taken out of the input.
void HandleStatusFrame(int portIndex, PortState& st) {
  const size_t cr = st.LineBuffer.find('\r');
  const std::string frame = st.LineBuffer.substr(0, cr == std::string::npos ? std::string::npos : cr + 1);
  st.LineBuffer.erase(0, frame.size());
  if (frame.size() < 6) {
    // Too short to hold a source and its closing characters: it could never
    // be read and would otherwise stand in front of every later reply.
    LogRefusedInput(portIndex, "encoder status frame too short; discarded", frame);
    return;
  }
  const bool page = frame.compare(0, 3, "!SP") == 0;
  const std::string payload = frame.substr(3, frame.size() - 5);
  const char source = payload[0];
  const bool longWireless = !page && source == ':' && payload.size() > 8;
  const size_t numberWidth = longWireless ? 7 : 3;
  const int number = FieldNumber(vb::Mid(payload, 2, numberWidth));
  const int length = FieldNumber(vb::Mid(payload, 2 + numberWidth, 3));
  std::string text = vb::Mid(payload, 5 + numberWidth, static_cast<size_t>(length));

  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByEncoder;
  e.EventKind = page ? kEventPage : kEventStatus;
  e.Source = std::string(1, source);
  e.SourceID = page ? 0 : number;
  e.DeviceNo = page ? number : 0;
  e.MessageLength = static_cast<int16_t>(length);
  if (!page && source != ':') {
    const std::string t = vb::Trim(text);
    if (t.size() == 1 && (t[0] == '\0' || t[0] == '\1')) text = "1";
  }
  e.Message = text;
  if (source == '0') return;
  if (source == ':' && !page) {
    int button = 1;
    if (longWireless && !vb::Trim(text).empty() && vb::IsNumeric(vb::Trim(text))) {
      // A number no button can have reads as 0, as the frame's other
      // unreadable fields do.
      const double v = vb::Val(text);
      button = std::isfinite(v) && v >= -32768 && v <= 32767 ? static_cast<int>(v) : 0;
      e.Message = "N";
    }
    if (localTXWirelessFrameHandler()) localTXWirelessFrameHandler()(portIndex, e, button);
    return;
  }
  ReportEventToMonitors(e);
  ArchiveEvent(e, false, "");
}

void HandleError(int portIndex, const vb::VbError& e) {
  LogError(e.text(), "ID118-1", true);
  try {
    Send(portIndex, std::string(1, kEOT));
  } catch (...) {
  }
  if (PortState* st = PortAt(portIndex)) {
    if (st->IsLiveVoice && st->Busy) {
      if (st->LiveStream != LiveStreamState::kClosed &&
          (gLiveVoiceState == LiveVoiceState::kGoAhead || gLiveVoiceState == LiveVoiceState::kTransmitting))
        gLiveVoiceState = LiveVoiceState::kAbandoned;
      StopLiveStream(*st);
    }
    // The page the error cut short ends as failed, with the error in words.
    if (HoldsUnreportedPage(*st)) {
      try {
        st->StepDone = false;
        EndPage(portIndex, *st, FailureReason::kDeviceNA, "an error ended its exchange: " + e.text());
      } catch (const std::exception& again) {
        LogError(std::string("Local TX port: the page cut short by an error could not be ended: ") + again.what(),
                 "ID118-1", true);
      }
    }
    // The sound of a voice page it cut short stops with it.
    if (st->Busy && st->VoicePage && !st->IsLiveVoice) platform::StopPlayback();
    st->Busy = false;
    Go(*st, TxState::kDone);
  }
  LogError(e.text(), "ID118-2", true);
}

// The port's line is lost: the sound of the page in progress stops and the
// port is free. A live page ends as failed (its speaker cannot wait for the
// port); any other page is the port manager's to end (LocalTXFailPage once
// its command had gone, else it goes back to wait for the port).
void LocalTXLineLost(int portIndex) {
  PortState* st = PortAt(portIndex);
  if (!st) return;
  if (st->IsLiveVoice && HoldsUnreportedPage(*st)) {
    if (gLiveVoiceState == LiveVoiceState::kGoAhead || gLiveVoiceState == LiveVoiceState::kTransmitting)
      gLiveVoiceState = LiveVoiceState::kAbandoned;
    st->StepDone = false;
    EndPage(portIndex, *st, FailureReason::kTxNA, "the port's line was lost");
    st = PortAt(portIndex);
    if (!st) return;
  }
  if (st->Busy && (st->VoicePage || st->IsLiveVoice)) EndVoice(*st);
  st->Busy = false;
}

// The port manager ends the page in progress as failed: its line was lost
// after the page's command had gone. It ends as every page of this driver
// ends (a page the encoder had acknowledged is sent).
void LocalTXFailPage(int portIndex, FailureReason reason, const std::string& why) {
  if (PortState* st = PortAt(portIndex)) EndPage(portIndex, *st, reason, why);
}

}  // namespace

LocalTXWirelessFrameHandler& localTXWirelessFrameHandler() {
  static LocalTXWirelessFrameHandler handler;
  return handler;
}

bool IsLocalTXVoiceDevice(const DeviceRecord& device) {
  const std::string type = TypeOf(device);
  const int rt = Receiver(device);
  return (type == "1" && rt >= 2 && rt <= 4) || (type == "4" && rt >= 4 && rt <= 6);
}

bool LocalTXHoldsLivePage() {
  if (gLiveVoiceFile.empty()) return false;
  return std::any_of(gPortStates.begin(), gPortStates.end(), [](const PortState& st) {
    return st.Busy && st.IsLiveVoice && st.QueueFile == gLiveVoiceFile;
  });
}

std::string TwelveHourTime(TimePoint t) { return vb::FormatDate(vb::LocalParts(t), "hh:nn:ss AMPM"); }

std::string LocalTXCommandLine(PortState& st) {
  const DeviceRecord& d = st.Device;
  std::string capcode = vb::FixedWidth(d.Capcode, 7);
  std::string body;
  if (st.Source == kRequestSource) {
    if (!StartsWith(st.MessageText, "QS11")) capcode = "0" + vb::Right(vb::Trim(RecordText(d.SN)), 6);
    body = st.MessageText;
  } else {
    const std::string code = st.MessageText;
    const std::string type = TypeOf(d);
    const int rt = Receiver(d);
    if (vb::Left(d.TimeStamp, 1) == "Y" && (type == "5" || (type == "4" && (rt == 2 || rt == 3))))
      st.MessageText += " " + TwelveHourTime(runtime().now());
    body = Body(st, code);
  }
  return "IP" + vb::FixedWidth(d.Mode, 1) + vb::FixedWidth(d.Baud, 1) + ReceiverLetter(st) + capcode + body;
}

std::string LocalTXEventText(const PortState& st) {
  if (st.Source == kRequestSource) return st.MessageText;
  if (st.IsLiveVoice && TypeOf(st.Device) == "1" && Receiver(st.Device) == 3) return "Live / User Recorded Voice Message";
  return DescribePage(st.Device, st.MessageText, st.QueueFile);
}

void ProcessLocalTX(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  try {
    if (StartsWith(st->LineBuffer, "!SE") || StartsWith(st->LineBuffer, "!SP")) {
      HandleStatusFrame(portIndex, *st);
      return;
    }
    const PortSettingsRecord* cfg = SettingsOf(portIndex);
    if (!cfg || cfg->CommType != "2") return;
    if (InPageExchange(*st)) FirstStage(portIndex, *st);
    st = PortAt(portIndex);
    if (!st) return;
    // The idle duties' exchanges wait, too, while an answer may come late.
    if (!st->Busy && StateOf(*st) == TxState::kTakePage && !LateAnswerAwaited(portIndex)) {
      IdleDuties(portIndex);
      st = PortAt(portIndex);
      if (!st) return;
    }
    SecondStage(portIndex, *st);
  } catch (const vb::VbException& e) {
    HandleError(portIndex, e.error);
  } catch (const std::exception& e) {
    HandleError(portIndex, vb::VbError{5, e.what()});
  }
}

ProtocolHandlerEntry LocalTXEntry() {
  static constexpr const char* kStatusFramePrefixes[] = {"!SE", "!SP", nullptr};
  return {.name = "ProcessLocalTX",
          .handler = ProcessLocalTX,
          .gate = QueueGate::kQueueOrExchange,
          .dropsLeadingNul = true,
          .holdWhileOpen = kStatusFramePrefixes,
          .unasked = [](const std::string& in) { return StartsWith(in, "!SE") || StartsWith(in, "!SP"); },
          .lineLost = LocalTXLineLost,
          .failPage = LocalTXFailPage};
}

}  // namespace orv

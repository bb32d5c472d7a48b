// The serial port manager: one runtime record (PortState) and one port
// object per configured serial port, at the index of the port's record in
// gSerialPorts (port number - 1). It opens the ports with their settings and
// probes their equipment, closes them, and on every tick of the port timer
// polls them: runs the outbound carriers, reads what arrived, frames one line
// per port and pass, and hands the port to the handler of its protocol.
//
// A port that does not open, or whose line is lost (it hangs up, as a USB
// serial adapter pulled out; a read or write fails; its driver cannot tell
// its output count), input or output alike, is not open: it is closed, the
// page its protocol held goes out again (or fails, once bytes that carry it
// had reached the driver: PortState::PageBytesAt), it is logged once and
// shown on the monitors and in the port list, and the port timer opens it
// again every kPortRetryInterval (counted from the try before) by the call
// that opened it at start, set up as at start, its equipment probed. So is a
// port whose equipment does not answer its probe, when the port serves
// nothing without it.
// It is logged and shown once more when it opens again and its equipment
// answered. Its pages wait meanwhile as in any folder no port serves.
// The equipment of an open port, and the alarm module behind a Local TX
// encoder, have one state each (equipment_state.h), fed by every exchange
// with them: a piece that does not answer leaves the port open and serving
// (an encoder's pages wait for it; the alarm points of a silent module are
// not watched), is told once each way, and is asked again every
// kPortRetryInterval; a silent alarm module by the probe of the port's
// opening, run again whenever the port is idle, whatever the encoder's model.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "core/tick_counter.h"
#include "protocols/equipment_state.h"
#include "protocols/serial_comm.h"
#include "protocols/serial_probes.h"
#include "records/config_records.h"
#include "records/device.h"

namespace orv {

// The ticks of the port timer's 50 ms clock so far; every port's counter
// reads from it.
extern uint64_t gPortTickCount;

// A port's 50 ms counter: 1..32767, then 1 again.
inline int16_t PortTicksAdvanced(int16_t value, uint64_t ticks) {
  const int64_t b = value;
  if (ticks <= static_cast<uint64_t>(32767 - b)) return static_cast<int16_t>(b + static_cast<int64_t>(ticks));
  // Past 32767 the counter runs 1..32767 over and over.
  const uint64_t beyond = ticks - static_cast<uint64_t>(32767 - b);  // steps after reaching 32767
  return static_cast<int16_t>((beyond - 1) % 32767 + 1);
}
using PortTicks = TickCounter<int16_t, gPortTickCount, PortTicksAdvanced>;

// A Local TX live page's capture and sound output: closed, open (the
// go-ahead is offered), streaming (the port served every 10 ms).
enum class LiveStreamState : int8_t { kClosed, kOpen, kStreaming };

// The probe of a port's equipment run as steps of the port's exchange: an
// encoder's detection first, then the probe of the equipment (an encoder's
// alarm module among them), the protocol and first alarm point the port was
// opened for, the answer so far to the query, and when the query went (none
// while the query is still to be sent), on the runtime's steady clock, the
// one clock of the probe's waits, of the retries and of a window's wait for
// the probe. startedAt: when the probe began. again: a probe asked again
// while its port serves (a silent alarm module, the port's probe as at the
// opening once its encoder answers after silence); the encoder's detection
// then counts as one exchange, not as the opening's, the port's input is not
// emptied for the module's queries, and what arrived meanwhile that is neither the module's
// answer nor the encoder's answer to the probe's queries (kept) goes back to
// the port.
struct ProbeSteps {
  std::optional<EncoderDetection> detection;
  std::optional<EquipmentProbe> probe;
  int protocol = 0;
  int16_t alarmStart = 0;
  std::string answer;
  std::optional<SteadyTimePoint> sentAt;
  SteadyTimePoint startedAt{};
  bool again = false;
  std::string kept;
};

// The runtime record of one serial port.
struct PortState {
  // Framing, owned by the manager (the handlers consume LineBuffer).
  std::string Terminator;   // ends an input line; "None" for protocols without one
  std::string RxBuffer;     // bytes read and not yet handed over
  // Framing state of RxBuffer: how much of it was searched for the
  // terminator, and, inside a line too long to carry, how many of its
  // characters were discarded so far (0: no such line).
  size_t RxScanned = 0;
  size_t OverlongLength = 0;
  std::string OverlongStart;  // its first characters, for the log
  std::string LineBuffer;   // input handed to the protocol handler
  std::string PendingLine;  // a second line text of the port beside LineBuffer
  int16_t State = 0;        // the handler's exchange state, 0 = idle
  int16_t LineCount = 0;    // CR-terminated lines framed: 1..1000, then 1
  PortTicks Ticks;          // 50 ms counter: 1..32767, then 1
  int16_t RetryCount = 0;   // retries of the handler's current step or message
  // The page or message in progress of a line protocol.
  std::string DeviceID;
  std::string MessageText;
  std::string Source;
  // The outbound carriers' page and call in progress.
  std::string QueueFile;      // queue file of the page in progress
  std::string PhoneNumber;    // number dialled by the modem TAP client
  std::string Password;       // TAP password of the login in progress
  std::string PagerID;        // pager ID of the TAP block in progress
  int16_t ErrorCount = 0;     // failed calls (modem TAP)
  int16_t PagesThisCall = 0;  // pages accepted in the current call (modem TAP)
  std::string TNPPPacket;     // the TNPP packet being sent, kept for resending
  // Until when an exchange judged unanswered may still get its answer, which
  // then decides nothing (LateAnswerAwaited); none while no answer is late.
  // The page whose exchange it was, the exchange's own wait (a repeat of it
  // is awaited as long again), whether an exchange began since (its answers
  // are its own), whether the equipment's late answer was told, and the
  // bytes of another page written meanwhile, held until no answer is late
  // (line_input.h).
  std::optional<SteadyTimePoint> LateAnswerUntil;
  std::string LateAnswerOf;
  std::chrono::milliseconds LateAnswerWait{0};
  bool ExchangeSinceJudged = false;
  bool LateAnswerTold = false;
  struct HeldBytes {
    std::string bytes;
    clsSerialCommAPI::WriteDone end;
  };
  std::optional<HeldBytes> HeldPageBytes;
  // Where in the port's output the bytes that carry the page in progress
  // itself began (WritePageBytes), and the page's queue file. Should the
  // line be lost, the page fails when any of them reached the driver, and
  // goes back to wait for the port when none did.
  std::optional<clsSerialCommAPI::OutputPlace> PageBytesAt;
  std::string PageBytesOf;
  uint8_t TNPPSerial = 0;     // serial number of the last TNPP packet sent, 1..64
  DeviceRecord Device;        // the device of the page in progress
  // Set while an output handler takes its next message from the queue (the
  // reader lets window messages run, so the handler may be entered again).
  bool Busy = false;
  // Lending to the serial port editor: 0 free, 1 requested, 2 granted.
  uint8_t PortAccessState = 0;
  // Results of the equipment probes.
  bool DeviceDetected = false;
  int16_t FirstAlarmPoint = 0;
  int16_t AlarmPointCount = 0;
  std::string AlarmStates;  // one character per alarm point
  std::string EncoderSerialNo;
  double EncoderVersion = 0;
  std::string EncoderModel;  // blank when no encoder was found
  std::string ModelLetter;
  TimePoint LastDetect{};
  int16_t EncoderFlag = 0;
  // The probe of the equipment while the port's opening (or a probe asked
  // again as at the opening) runs it: the port serves nothing else meanwhile.
  std::optional<ProbeSteps> Probing;
  // The probe as at the opening is asked for (ProbeEquipmentAgain): run once
  // the port is idle.
  bool ProbeAgain = false;
  // The encoder on the port answered its detection: it can carry a live
  // voice page (the sound itself goes out on the PC's sound output).
  bool VoiceCapable = false;
  // The Local TX clock duty: the last clock command the encoder acknowledged,
  // and whether one was acknowledged in the current window.
  TimePoint LastTimeSyncTime{};
  bool TimeSyncDone = false;
  // The voice file the Local TX handler sends in chunks (ReadVoiceChunk).
  VoiceFileState Voice;
  // The Local TX page in progress.
  bool VoicePage = false;      // the page carries voice
  bool IsLiveVoice = false;    // the page is the pending live-voice recording
  std::string HeldFile;        // where a voice or live page's file is held (pages_in_hand.h)
  bool StepDone = false;       // the encoder accepted the page
  std::string FailWhy;         // why the page failed, when it did
  SteadyTimePoint PageArrival{};  // when the carrier's page in progress came (ArrivalOfPage)
  TimePoint DelayUntil{};      // end of the after-page delay
  TimePoint VoiceDeadline{};   // playback counts as ended at this moment
  // A live page's capture and sound output.
  LiveStreamState LiveStream = LiveStreamState::kClosed;
  // While the port is not open (it did not open, or its line was lost): why,
  // after its device ("/dev/ttyUSB0: the device hung up"), and when it is
  // tried again. Empty while it is open or not in use.
  std::string NotOpenWhy;
  SteadyTimePoint NextOpenTry{};
  // The state of the port's own equipment and of the alarm module behind it
  // (equipment_state.h), and the protocol and device they are of: kept
  // across a rebuild of the port tables while the port stays so.
  EquipmentState Equipment;
  EquipmentState Module;
  std::string EquipmentOf;
  // A window's check of the alarm module asked for (CheckAlarmModule), with
  // the first alarm point of its states: run as the probe of the module
  // once the port is idle.
  std::optional<int16_t> ModuleCheckFrom;
};

extern std::vector<PortState> gPortStates;
extern std::vector<std::unique_ptr<clsSerialCommAPI>> gCommPorts;
// The object of the port being served; the handlers and probes read and write through it.
extern clsSerialCommAPI* gCurrentCommPort;

// Sizes gPortStates and gCommPorts to gMaxSerialPorts fresh entries; an old
// port object is closed as it is released. What was told of each port (not
// open with the cause, the state of its equipment) is kept in its entry, so
// that the openings after a rebuild tell only what changed (a port whose
// protocol or device changed forgets its equipment's state). Called when the
// devices start, beside the sizing of the configuration tables.
void SizeSerialPortTables();
// Sets the loader and timer hooks of the serial ports (port runtime on load,
// the port tick counters, timer 2's pass).
void InstallSerialPortHooks();

// Creates the port objects and opens every port that has a protocol
// (OpenTablePort); with standbyOnly keeps only the Hot-Standby Monitor ports
// open. Returns at once: the ports' probes of their equipment run as steps
// of the port timer. Once every probe has ended, one message, told from the
// top of the loop, lists the ports that newly could not be opened (their
// equipment silent among them).
void OpenSerialPorts(bool standbyOnly);
// Closes every open port and releases the port objects.
void CloseSerialPorts();
// Before the pages the ports hold are handed back (a rebuild of the ports,
// a reset of one port): on every open port (or port index only), the page
// whose bytes are all with the driver is let leave and ends as sent (or is
// handed back when it does not leave in time), and the pages after it are
// handed back with nothing of them left in the driver.
void SettleSerialOutput(std::optional<size_t> only = std::nullopt);
// How often a port that is not open is tried again.
inline constexpr std::chrono::seconds kPortRetryInterval{10};
// The one opening of a port: opens the port of entry i of the port table
// with its number and settings, or with those of as (the Serial Port
// editor's check of settings not saved yet), making its port object when the
// entry has none, the port object telling no failure of its own, and sets it
// up as at start: its exchange begins afresh with its terminator, and the
// probe of its equipment (an encoder's detection, then ProbeOfPort) is set
// to run, first thing, as steps of the port's exchange resumed by the port
// timer. A port that does not open is not open, with
// the cause (logged and shown once, tried again by the port timer); so is a
// port of equipment without which it serves nothing when its probe finds
// none. One that was not open and opens is logged and shown as open again
// once its probe found its equipment. The start, a Save, a take-over, the
// port timer's retry, the Serial Port editor and the pendant programmer's
// return of its port open a port by this call, which never waits. True when
// the port opened.
bool OpenTablePort(size_t i, const PortSettingsRecord* as = nullptr);
// Whether the opening of port i is still probing its equipment.
bool PortProbing(size_t i);
// A window's wait for the probe of port i's equipment that an opening set
// to run (the Serial Port editor's check of a Widearea modem at Save): the
// window's command returns to the message loop, the port timer takes the
// probe's steps, and a 50 ms timer of the watch looks at the port. Once the
// probe has ended, or limit has passed on the steady clock the probe's own
// waits count on (a bound for a port timer that does not run), ended is
// called once, at the top of the loop, with whether the probe ended. A watch
// destroyed before then is cancelled: ended is not called.
class PortProbeWatch {
 public:
  PortProbeWatch(size_t i, std::chrono::milliseconds limit, std::function<void(bool probed)> ended);
  ~PortProbeWatch();
  PortProbeWatch(const PortProbeWatch&) = delete;
  PortProbeWatch& operator=(const PortProbeWatch&) = delete;

 private:
  struct Run;
  std::shared_ptr<Run> run_;
};
// The probe of port i's equipment as at its opening (an encoder's detection,
// then its alarm module's probe) is asked for: it runs as steps of the port's
// exchange once the port is idle (no page, no input), never waited for. The
// Local TX driver asks for it when its encoder answers after silence, and
// for the encoder's detection now and then.
void ProbeEquipmentAgain(size_t i);
// The Local TX encoder on port i answered an exchange (equipment_state.h);
// its first answer after silence asks for the port's probe as at the opening
// (ProbeEquipmentAgain): an encoder silent at the opening, or another one put
// in its place, is learned as at the start.
void EncoderAnswered(size_t i);
// A window's check of the alarm module on port i (the Serial Port editor's):
// the module's probe, with alarmStart the first alarm point of its states,
// runs as the port timer's steps once the port is idle, as the probe of a
// silent module does, and its end feeds the module's state
// (equipment_state.h). Nobody waits for it: the window settles at once from
// what is known and sees the answer at its next look.
void CheckAlarmModule(size_t i, int16_t alarmStart);
// Ends the exchange of port i as a reset of the port does: the page its
// protocol holds (a carrier's, Local TX's) goes out again, and the protocol
// starts from idle with empty buffers.
void EndPortExchange(size_t i);
// Clears the port's fields of the page in progress (its queue file, device,
// text, TNPP packet, the place of its bytes, why it failed) and the counts of
// its exchange's steps, once the page went back or ended: the port holds no
// page.
void ClearPortPage(PortState& st);
// The port's state: "Open", "Not open", or empty for a port this server
// does not keep open (no protocol, a standby's).
std::string PortStateText(size_t i);
// The state as the port list shows it, with its cause: "Not open: " and
// why; for an open port whose equipment does not answer, "Open" followed by
// "; not answering: " and why, and "; alarm points not watched: " and why
// for its alarm module; else PortStateText.
std::string PortStateWithCause(size_t i);
// For a message on port i that is not open: its cause, and that it is tried
// again ("/dev/ttyUSB0: No such file or directory. It is tried again every
// 10 seconds and served once it opens."); empty while it is not so.
std::string NotOpenNotice(size_t i);
// Lists on this server's System Monitor a row for every port that is not
// open, and for every piece of an open port's equipment that does not answer
// (its encoder, terminal, alarm module), with its cause, as it was told when
// that began: for a System Monitor opened since
// (the ports that did not open at the start among them). Nothing is relayed
// again.
void ShowPortsNotOpen();
// The same for the serial port of the pendant programmer window.
bool OpenProgrammerPort(clsSerialCommAPI& control, int16_t portNumber, const std::string& settings);
// One pass over all ports; first, when one is due, the ports that are not
// open and that the pass serves are tried again.
void PollSerialPorts();
// A port's notice (its opening, its equipment's probe) that closes itself
// after 5 s, with the icon given. It is told from the top of the loop once no
// message stands (Runtime::showNoticeLater): what tells it runs inside the
// port timer's pass, or may.
void TellPortNotice(const std::string& text, int icon);
// The entries of gCommPorts whose port is open, in entry order.
const std::vector<size_t>& OpenPortIndices();

// The state of the first port, in port order, whose protocol is Local TX:
// the master encoder. nullptr when there is none.
const PortState* MasterEncoderPort();

// The settings text of a port record: speed, parity letter, data bits and
// stop bits joined by commas, for example "9600,N,8,1".
std::string PortSettingsText(const PortSettingsRecord& port);
// The numeric value of a port record's protocol code.
int PortProtocol(const PortSettingsRecord& port);
// Whether the ports of protocol share one service folder, each taking the
// next page from it (the carriers: Widearea, Leased Line, TNPP), rather than
// each having its own.
bool SharesServiceFolder(int protocol);
// Whether the serial-port pass serves port index i: every port on the active
// master, only the Hot-Standby Monitor port elsewhere.
bool PassServesPort(size_t i);

// Input that reaches this length without being handed over is discarded: a
// line (its terminator included) of this length or more is longer than any
// protocol carries, and is dropped whole, up to its line end or until the
// input goes quiet.
constexpr size_t kMaxPortInput = 1000;

}  // namespace orv

// What the serial line inputs share: taking a line out of the port's
// LineBuffer, showing it as an input event, reading the native page request
// form, cutting and queuing the text of a page, the one form of log entry for
// refused input, and the output step of the text output ports.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/serial_comm.h"
#include "queue/page_reports.h"
#include "queue/queue_message.h"

namespace orv {

struct EventRecord;
struct PortState;

// Lets waiting window messages run and answers the port's state afterwards;
// nullptr when the port tables were re-created meanwhile and the port is gone.
PortState* EnterHandler(int portIndex);
// The port's state, nullptr when the index is out of range.
PortState* PortAt(int portIndex);

// Takes the text before the first terminator out of LineBuffer, which is
// emptied in any case (a line that fails is never handed over again); every
// character of removeChars is then taken out of the line. No line without a
// terminator.
std::optional<std::string> TakeLine(PortState& st, std::string_view removeChars = {});

// A record's text field as compared: up to a zero byte (a slot never written
// holds only zero bytes), without outer blanks.
std::string RecordText(const std::string& field);

// Shows a received line as an input event of the port ("56").
void ShowPortLine(int portIndex, const std::string& line);
// That event of the port and line.
EventRecord PortLineEvent(int portIndex, const std::string& line);

// The name of the port's protocol ("TNPP"); "?" for a port out of range.
std::string ProtocolNameOf(int portIndex);
// The bytes as received, with control and 8-bit bytes written as <n> in decimal.
std::string PrintableBytes(std::string_view bytes);
// One entry for input that is refused without a reply: port number, protocol,
// reason, the bytes as received; at most one a minute for the port and
// reason, with the number of inputs refused since (input_log.h).
void LogRefusedInput(int portIndex, const std::string& reason, std::string_view bytes);

// How one input reads the native page request: the letters that open it, whether
// they count in either case, whether ID 0 (the built-in default device) is
// accepted, and the shortest line that is read as a request.
struct RequestForm {
  std::string_view letters;
  bool anyCase = true;
  bool acceptsZero = false;
  size_t minLength = 1;
};
inline constexpr RequestForm kNativeForm{"PU", true, false, 1};
inline constexpr RequestForm kDukaneForm{"P", true, true, 1};
inline constexpr RequestForm kFallbackForm{"P", false, true, 4};

struct PageRequest {
  std::string id;    // as received: IDLength characters after the letter (fewer when short)
  std::string text;  // the rest, cut by the port's MessageStart and MessageLength
};
// The request in the line when it has the form; the port's settings give the
// ID length and the cut.
std::optional<PageRequest> ReadPageRequest(int portIndex, const std::string& line, const RequestForm& form);

// The four-digit ID of a device that GetDevice finds for the received ID, read
// once so that the device checked is the device paged: the ID must be a whole
// number 1..9999 (or 0 when the form accepts it). Empty when refused.
std::string FindRequestedDevice(const std::string& id, bool acceptsZero);

// A text cut to MessageLength characters from character MessageStart of the
// port's settings; a blank text stays as it is.
std::string CutPortText(int portIndex, const std::string& text);

// The port's page priority: its Priority digit. A setting that is not a digit
// reads as 1 and is logged once for the port until the setting changes.
int PortPriority(int portIndex);
// "PC" and the 1-based port number in three digits.
std::string PortSource(int portIndex);

// Queues one page of the port for the device (four-digit ID): the text, or the
// device's own default alert when useDeviceMessage is set. False when the
// queue refused it (logged here); the handler then answers its sender as
// its protocol answers a page not taken.
bool QueuePortPage(int portIndex, const std::string& id4, const std::string& text, int priority,
                   bool useDeviceMessage);
// The message QueuePortPage queues, and what it logs of one the queue refused.
QueueMessage PortPage(int portIndex, const std::string& id4, const std::string& text, int priority,
                      bool useDeviceMessage);
std::string PortPageRefused(int portIndex);
// The same, the device deciding: text when it accepts text, else its default alert.
bool QueuePortText(int portIndex, const std::string& id4, const std::string& text, int priority);

// Writes a reply followed by CR LF to the port.
void WriteReply(int portIndex, const std::string& reply);
// Writes bytes of the exchange around a page (handshakes, commands, replies)
// to the port, never a page's own bytes (WritePageBytes). False when the
// port did not take them all (it is gone or closed, a write failed, its
// queue is full), with the cause in why when given.
bool WritePort(int portIndex, const std::string& bytes, std::string* why = nullptr);
// The one write of the bytes that carry a page itself: a carrier's TAP block
// or TNPP packet, the encoder's page command, the siren's frame, the native
// page line, a serial output's text. The port's state keeps where they begin
// in its output (PortState::PageBytesAt), so that a line lost once any of
// them has reached the driver fails the page the protocol holds, and one
// lost before sends it again. With end, the page ends with its bytes
// instead: end is told once how they went (OutputData's done; dropped when
// the port is not open). False and why as WritePort. While an answer to an
// exchange of another page may still come late, the bytes are held and go
// once none can (PageBytesHeld).
bool WritePageBytes(int portIndex, const std::string& bytes, std::string* why = nullptr,
                    clsSerialCommAPI::WriteDone end = {});
// Whether bytes that carry the page in progress of the port's state were
// written (WritePageBytes): the equipment may hold it, or part of it.
bool PageBytesWritten(const PortState& st);
// Why a page fails whose own bytes had gone out when its port's line was
// lost (cause: the port's device and what befell its line).
std::string PageBytesLostWhy(const std::string& cause);
// Drops every byte not yet sent on the port, its queue's and its driver's.
void DiscardPortOutput(int portIndex);
// Whether the port's line is lost (it hung up, a write failed): the port
// manager closes it at the end of the pass and hands back the page its
// protocol holds, to wait for the port, so the protocol ends no page for it.
bool PortLineLost(int portIndex);

// An exchange of an output with its equipment: what the driver writes and the
// answer it waits for. An answer counts only for the exchange it answers.
// BeginExchange, called before the exchange's bytes are written, empties what
// stands in the port's input (the handler's line buffer, the bytes not yet
// framed, what waits in the driver): it answers no exchange of this one.
//
// A driver that judges an exchange unanswered (a wait of it ran out) calls
// ExchangeUnanswered with the time the exchange waited: its answer may still
// come. For kLateAnswerWait after the judgement (or the exchange's own wait,
// when longer) the port writes no other page's bytes to the equipment, and
// what arrives, once the judged page has ended (it is no longer in hand) and
// until an exchange begins, is a late answer: logged, the equipment told once
// as answering late, and dropped, deciding no page. The protocol's own
// repeats of the exchange (a TAP block sent again, a TNPP packet under its
// serial, a siren's frame) are the same page's: they go, an answer to any of
// them counts for it while it is in hand, and each repeat is awaited its wait
// and kLateAnswerWait more. Frames the equipment sends unasked (the entry's
// unasked) are handled as always. The rule sits in the one write of a page's
// bytes (WritePageBytes holds another page's bytes until no answer is late:
// PageBytesHeld) and in the read of the port's input (DropLateInput), so that
// no driver leaves it out; an idle driver asks LateAnswerAwaited before it
// takes a page or asks its equipment, so that a page that came meanwhile
// waits in its folder (or goes by another port) rather than in the port.
inline constexpr std::chrono::seconds kLateAnswerWait{10};
void BeginExchange(int portIndex);
void ExchangeUnanswered(int portIndex, std::chrono::milliseconds wait);
// Whether an answer may still come late, asked by an idle port: what stands
// in its line buffer is then late (logged and dropped), and no exchange of
// the port awaits an answer.
bool LateAnswerAwaited(int portIndex);
// The read step's rule, run on what the pass framed into the line buffer:
// late input is logged and dropped unless the protocol's entry reads it as a
// frame the equipment sends on its own (ProtocolHandlerEntry::unasked).
void DropLateInput(int portIndex);
// Whether bytes of a page wait for no answer to be late (the port's handler
// does not run meanwhile); once none is, they are written as the page's
// bytes, with what arrived meanwhile dropped as late, and the port's
// exchange waits for their answer from then (Ticks 0). False then.
bool PageBytesHeld(int portIndex);

// The page the port's protocol holds (its device, source and queue file), as
// ShowPage and PortPageSent take it.
QueueMessage PageInHand(const PortState& st);
// A page of the port as it goes out: its row on the monitors (source the
// message's, device number its ID), before its end is known.
void ShowPage(const QueueMessage& message, const std::string& text);
// A page of the port sent (ReportSentPage: the queue file message.FileName,
// device number its ID, source the message's): shown unless row says it was
// shown as it went out, and archived.
void PortPageSent(const QueueMessage& message, const std::string& text, SentRow row = SentRow::kShow);

// Writes a page's bytes to an output port, and the page ends with them: once
// the last byte has left the port, it is shown and archived as sent, once for
// each of texts (the page as the output words it); bytes the port did not
// take, or dropped before they left, fail it (TX N/A) with the cause through
// FailPortPage, every time; bytes under which the server closed the port (a
// stop, a reset) hand the page out again. Until then the page stays in hand.
void SendPortPage(int portIndex, const QueueMessage& message, const std::string& bytes,
                  const std::vector<std::string>& texts);

// The output step of the text output ports. State 0 takes the port's next
// message (Busy set while the reader runs, cleared on every way out; none
// while a late answer is awaited) and hands it to send; the port then waits
// waitTicks ticks in State 1, after which judge (when given) decides the
// result of what was sent, the port idle again (State 0).
struct OutputRole {
  int16_t waitTicks = 20;
  std::function<void(int portIndex, const QueueMessage& message)> send = {};
  std::function<void(int portIndex)> judge = {};
};
void RunOutputStep(int portIndex, const OutputRole& role);

// Sets Busy of the port and clears it on every way out of an output step,
// also when the step fails, so that a failure never silences the port for good.
class BusyGuard {
 public:
  explicit BusyGuard(int portIndex);
  ~BusyGuard();
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  int portIndex_;
};

// A voice file taken by a port that sends only text: failed (Device N/A) and
// removed with its report, so that it does not stand in front of every later
// text.
void DropVoiceMessage(int portIndex, const QueueMessage& message);

// A page of the port given up for good, through the one failed-page path
// (ReportFailedPage: one log entry naming the port and why, the failure row
// on the monitors, the failed-page archive with reason; a TX N/A row names
// the port and its protocol). file is the queue file's name or path.
void FailPortPage(int portIndex, const std::string& file, const std::string& deviceID, const std::string& text,
                  FailureReason reason, const std::string& why);

// True for an output port (CommType "2").
bool IsOutputPortIndex(int portIndex);

// Forgets which ports' priorities were logged.
void ResetLineInputState();

}  // namespace orv

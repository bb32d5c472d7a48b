/*
 * Keeps a verdict of unknown, answering or silent for the main equipment and the alarm module of
 * each serial port, and tells the changes in the error log and on the monitors. Drivers and probes
 * report exchanges through EquipmentAnswered and EquipmentUnanswered, with EquipmentWaitedOut
 * choosing between the two from what was heard. The verdicts live in gPortStates, and the question
 * functions only read them there. While a piece is silent, a caller checks EquipmentAskDue, notes
 * its ask with EquipmentAsked and reports the outcome, until an answer ends the silence or
 * ForgetEquipment drops it.
 */
#include "protocols/equipment_state.h"

#include <algorithm>

#include "core/log.h"
#include "monitor/event_report.h"
#include "protocols/leased_line_tap.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "protocols/serial_probes.h"
#include "queue/queue_sweep.h"
#include "records/code_tables.h"
#include "records/tables.h"

namespace orv {

namespace {

// Points into the port's live state, so a write through it changes the verdict for everyone. Null
// for a port past the end of gPortStates, which each caller has to check.
EquipmentState* PieceOf(size_t port, EquipmentPiece piece) {
  if (port >= gPortStates.size()) return nullptr;
  PortState& st = gPortStates[port];
  return piece == EquipmentPiece::kMain ? &st.Equipment : &st.Module;
}

// Empty when the port has no port object.
std::string PieceDevice(size_t port) {
  return port < gCommPorts.size() && gCommPorts[port] ? gCommPorts[port]->DevicePath() : std::string();
}

// Ports are counted from 0 inside and from 1 in what people read: port 0 is "Com Port 1".
std::string PieceComPort(size_t port) { return "Com Port " + std::to_string(port + 1); }

// The monitors' row and the port list's words of a silent piece, before its cause.
std::string PieceSilentWords(EquipmentPiece piece) {
  return piece == EquipmentPiece::kMain ? "not answering" : "alarm points not watched";
}

std::string PieceSilentRow(EquipmentPiece piece, const std::string& why) {
  return piece == EquipmentPiece::kMain ? "Not answering: " + why : "Alarm points not watched: " + why;
}

// The log gets the full advice (when it is asked again, what becomes of the pages), while the
// port's row gets only the cause.
void TellPieceSilent(size_t port, EquipmentPiece piece, const std::string& why) {
  const std::string again = std::to_string(EquipmentAskInterval(port, piece).count());
  const int protocol = port < gSerialPorts.size() ? PortProtocol(gSerialPorts[port]) : 0;
  // The ports of a shared folder send its pages for each other.
  const std::string pages = SharesServiceFolder(protocol)
                                ? "the port's pages go by another port whose " + EquipmentNoun(port, piece) +
                                      " answers, or wait for it"
                                : "the port's pages wait for it";
  // The module is judged first, because the protocol says something only about the main equipment.
  // Equipment asked only by pages gets no "asked again every" promise, since no timer asks it. The
  // whole-number division drops part minutes: a grace of 150 seconds would read as 2 minutes.
  LogError(piece != EquipmentPiece::kMain
               ? PieceComPort(port) + ": alarm points not watched: " + why + ". The module is asked again every " +
                     again + " seconds."
           : port < gSerialPorts.size() && AskedOnlyByPages(protocol)
               ? PieceComPort(port) + ": not answering: " + why +
                     ". Each page goes to it once as it comes; a page it does not answer fails."
               : PieceComPort(port) + ": not answering: " + why + ". It is asked again every " + again + " seconds; " +
                     pages + ", each at most " + std::to_string(kUnservedGrace.count() / 60) + " minutes.",
           "COM", false);
  ShowPortLine(static_cast<int>(port), PieceSilentRow(piece, why));
}

void TellPieceAnswering(size_t port, EquipmentPiece piece) {
  const std::string device = PieceDevice(port);
  if (piece == EquipmentPiece::kMain) {
    LogError(PieceComPort(port) + ": answering again: the " + EquipmentNoun(port, piece) + " answers on " + device +
                 ".",
             "COM", false);
    ShowPortLine(static_cast<int>(port), "Answering again");
  } else {
    LogError(PieceComPort(port) + ": alarm points watched again: the module answers on " + device + ".", "COM", false);
    ShowPortLine(static_cast<int>(port), "Alarm points watched again");
  }
}

// The cause told of a silent piece, after the port's device.
std::string PieceSilenceCause(size_t port, EquipmentPiece piece) {
  if (piece == EquipmentPiece::kAlarmModule) return EquipmentProbe(ProbeKind::kAlarmModule).SilenceCause();
  return "the " + EquipmentNoun(port, piece) + " does not answer";
}

}  // namespace

bool AskedOnlyByPages(int protocol) {
  return protocol == kProtocolAmericanSignal || protocol == kProtocolHarbeck;
}

// A port past the end of gSerialPorts counts as protocol 0 and so reads "equipment".
std::string EquipmentNoun(size_t port, EquipmentPiece piece) {
  if (piece == EquipmentPiece::kAlarmModule) return "alarm module";
  switch (port < gSerialPorts.size() ? PortProtocol(gSerialPorts[port]) : 0) {
    case kProtocolLocalTx: return "encoder";
    case kProtocolLeasedLine: return "terminal";
    case kProtocolWidearea: return "modem";
    case kProtocolTnpp: return "node";
    case kProtocolAmericanSignal: return "siren RTU";
    case kProtocolHarbeck: return "receiving end";
    case kProtocolWireless900FA:
    case kProtocolWireless900ES: return "wireless receiver";
    default: return "equipment";
  }
}

std::string EquipmentWho(size_t port, EquipmentPiece piece) {
  return "the " + EquipmentNoun(port, piece) + " on COM " + std::to_string(port + 1);
}

// The old verdict is read before it is overwritten, so only a piece that was silent is told as
// answering again; a first answer after opening passes without a word. Any answer restarts the
// count: two misses, an answer and one more miss leave the count at 1, not 3.
void EquipmentAnswered(size_t port, EquipmentPiece piece) {
  EquipmentState* s = PieceOf(port, piece);
  if (!s) return;
  const bool wasSilent = s->answer == EquipmentAnswer::kSilent;
  s->answer = EquipmentAnswer::kAnswers;
  s->unanswered = 0;
  s->since.reset();
  s->why.clear();
  if (wasSilent) TellPieceAnswering(port, piece);
}

// With misses asked at 0, 5 and 10 seconds and none decisive, the results are false, false, true:
// the silence dates from 0, and the next ask is one interval after 10. A decisive miss gets there
// on the first call.
bool EquipmentUnanswered(size_t port, EquipmentPiece piece, bool decisive, std::optional<SteadyTimePoint> askedAt) {
  EquipmentState* s = PieceOf(port, piece);
  if (!s) return false;
  const SteadyTimePoint at = askedAt.value_or(runtime().steadyNow());
  // The cap keeps the count from growing without end through a long silence.
  s->unanswered = std::min(s->unanswered + 1, kUnansweredToSilent);
  if (!s->since) s->since = at;
  // A piece already silent stops here, so one silence is told once and its cause and next ask time
  // stay as they are.
  if (s->answer == EquipmentAnswer::kSilent || (!decisive && s->unanswered < kUnansweredToSilent)) return false;
  s->answer = EquipmentAnswer::kSilent;
  s->nextAsk = at + EquipmentAskInterval(port, piece);
  // Kept with the state because SilentEquipmentState and ShowSilentEquipment repeat it later.
  s->why = PieceDevice(port) + ": " + PieceSilenceCause(port, piece);
  // A port that serves nothing without its equipment (a modem's) is not
  // open instead, which the port manager tells.
  if (piece == EquipmentPiece::kMain && port < gSerialPorts.size() &&
      ServesOnlyWithEquipment(PortProtocol(gSerialPorts[port])))
    return true;
  TellPieceSilent(port, piece, s->why);
  return true;
}

// Unlike EquipmentUnanswered, whose true marks only the moment of change, this is also true when
// the piece was silent before and still says nothing.
bool EquipmentWaitedOut(size_t port, EquipmentPiece piece, const std::string& heard) {
  if (heard.empty())
    EquipmentUnanswered(port, piece);
  else
    EquipmentAnswered(port, piece);
  return EquipmentSilent(port, piece);
}

// False for an unknown piece, as EquipmentAnswers is too, so "not silent" does not mean "answers".
bool EquipmentSilent(size_t port, EquipmentPiece piece) {
  const EquipmentState* s = PieceOf(port, piece);
  return s && s->answer == EquipmentAnswer::kSilent;
}

bool EquipmentAnswers(size_t port, EquipmentPiece piece) {
  const EquipmentState* s = PieceOf(port, piece);
  return s && s->answer == EquipmentAnswer::kAnswers;
}

bool EquipmentAskDue(size_t port, EquipmentPiece piece) {
  const EquipmentState* s = PieceOf(port, piece);
  return s && s->answer == EquipmentAnswer::kSilent && runtime().steadyNow() >= s->nextAsk;
}

// The interval runs from now, not from the time the ask was due, so a late ask is not followed by
// a burst of overdue ones.
void EquipmentAsked(size_t port, EquipmentPiece piece) {
  if (EquipmentState* s = PieceOf(port, piece)) s->nextAsk = runtime().steadyNow() + EquipmentAskInterval(port, piece);
}

// The protocol matters only for the main piece: an alarm module on a leased line's port keeps the
// ordinary retry interval.
std::chrono::seconds EquipmentAskInterval(size_t port, EquipmentPiece piece) {
  const bool terminal = piece == EquipmentPiece::kMain && port < gSerialPorts.size() &&
                        PortProtocol(gSerialPorts[port]) == kProtocolLeasedLine;
  return terminal ? kLeasedLineWakeInterval : kPortRetryInterval;
}

// An unknown piece on the other port is good enough. If port 0 is silent and port 1 of the same
// shared protocol has just opened, this is true for port 0 and false for port 1; once both are
// silent it is false for both.
bool PagesGoByAnotherPort(size_t port) {
  if (port >= gSerialPorts.size() || !EquipmentSilent(port, EquipmentPiece::kMain)) return false;
  const int protocol = PortProtocol(gSerialPorts[port]);
  if (!SharesServiceFolder(protocol)) return false;
  for (size_t i : OpenPortIndices())
    if (i != port && i < gSerialPorts.size() && PortProtocol(gSerialPorts[i]) == protocol &&
        !EquipmentSilent(i, EquipmentPiece::kMain))
      return true;
  return false;
}

// The start may be earlier than the moment the verdict changed, as it is the first miss of the
// run. Until the verdict is silent, that early start is withheld.
std::optional<SteadyTimePoint> EquipmentSilentSince(size_t port, EquipmentPiece piece) {
  const EquipmentState* s = PieceOf(port, piece);
  if (!s || s->answer != EquipmentAnswer::kSilent) return std::nullopt;
  return s->since;
}

// Back to unknown, so the next answer is not told as "again", and a later silence is counted and
// told afresh.
void ForgetEquipment(size_t port, EquipmentPiece piece) {
  if (EquipmentState* s = PieceOf(port, piece)) *s = EquipmentState{};
}

void ForgetEquipment(size_t port) {
  ForgetEquipment(port, EquipmentPiece::kMain);
  ForgetEquipment(port, EquipmentPiece::kAlarmModule);
}

// The later of the two starts counts. For a silence from second 100, a page that came at 50 is
// timed from 100 and one that came at 400 from 400. Without a silence no page runs out.
bool PageOutwaitedSilence(size_t port, SteadyTimePoint arrival) {
  const std::optional<SteadyTimePoint> since = EquipmentSilentSince(port, EquipmentPiece::kMain);
  return since && runtime().steadyNow() - std::max(*since, arrival) >= kUnservedGrace;
}

// Each part brings its own leading "; ", so the result can be put straight after the port's state.
std::string SilentEquipmentState(size_t port) {
  std::string text;
  for (EquipmentPiece piece : {EquipmentPiece::kMain, EquipmentPiece::kAlarmModule})
    if (const EquipmentState* s = PieceOf(port, piece); s && s->answer == EquipmentAnswer::kSilent)
      text += "; " + PieceSilentWords(piece) + ": " + s->why;
  return text;
}

// Uses the stored cause and writes no log entry, so showing the rows again does not look like a
// new silence.
void ShowSilentEquipment(size_t port) {
  for (EquipmentPiece piece : {EquipmentPiece::kMain, EquipmentPiece::kAlarmModule})
    if (const EquipmentState* s = PieceOf(port, piece); s && s->answer == EquipmentAnswer::kSilent)
      ShowOnSystemMonitor(PortLineEvent(static_cast<int>(port), PieceSilentRow(piece, s->why)));
}

}  // namespace orv

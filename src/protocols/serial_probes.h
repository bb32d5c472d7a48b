// Equipment probes of the serial ports: the queries a port's opening sends to
// its equipment and the answers it takes, and the detection of a local
// paging encoder, run as steps of the port's exchange by the port timer
// (serial_ports.h; the same steps run again when the Local TX driver asks
// for them: its encoder answers after silence, or is due to be detected
// again). Neither ever waits: a query goes in one pass and its answer is
// taken in later ones; nor does anybody wait for them (a window's check of
// an alarm module is settled from what is known).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "records/config_records.h"

namespace orv {

// The identification of a local paging encoder, one query at a time: a CR
// answered by "?99", then the model query and, by model, the version and
// serial queries. The opening of a Local TX port, and the same probe asked
// again (at the encoder's first answer after silence, and now and then when
// idle), send a query in one pass of the port timer and take the answer in
// a later one, never waiting.
class EncoderDetection {
 public:
  // The query to send now (CR included); empty once the detection is done.
  std::string Query() const;
  // Whether what arrived is the whole answer to the query: the CR's begins
  // with "?99", the others end with CR.
  bool AnswerWhole(const std::string& answer) const;
  // The answer to the query, or what arrived by its time-out: the
  // detection goes on to its next query, or is done.
  void TakeAnswer(const std::string& answer);
  bool Done() const { return stage_ == Stage::kDone; }
  // The step of the detection, for its error report: 1 the CR, 3 the model
  // query, 4 the version and serial queries, 5 done.
  int Step() const;
  // Stores what was found in the state of port index (LastDetect now,
  // DeviceDetected and VoiceCapable the result; the model, version and
  // serial number when the encoder named its model), feeds the encoder's
  // state (equipment_state.h) and tells the detection's messages from the
  // top of the loop (TellPortNotice), closing themselves after 5 s.
  // openedAt: the detection of the port's opening, begun then, which makes
  // an encoder that does not answer silent at once (its notice says so);
  // a later detection counts as one unanswered exchange and keeps what an
  // earlier one learned. True when the encoder answered.
  bool Finish(int index, std::optional<SteadyTimePoint> openedAt = std::nullopt) const;

 private:
  enum class Stage : uint8_t { kHello, kModel, kVersion, kSerial, kDone };
  Stage stage_ = Stage::kHello;
  bool found_ = false;  // the CR was answered with "?99"
  std::string model_;   // the model answer, when it named a model
  std::optional<double> version_;
  std::string serialText_;
};
// The probe of a modem (a Widearea port: "ATZ" answered by "OK" or "0"), a
// wireless receiver (FA: "READY" to CR, then its mode command; ES: its
// binary status frame with a byte sum) or an alarm-point module (the states
// of its alarm points), one query at a time, as EncoderDetection is for the
// encoder: a port's opening runs it as steps of the port's exchange, one
// pass sending a query and later passes taking its answer, never waiting.
// Each takes only its own equipment's answer: an alarm module's port with
// another piece of equipment behind it that answers its CR (an FA
// receiver's "READY") has no module.
enum class ProbeKind : uint8_t { kModem, kReceiverFA, kReceiverES, kAlarmModule };
class EquipmentProbe {
 public:
  // moduleQuery: the alarm module asked by its number ("?AS1"), as on a port
  // of the alarm-module protocol; else "?AS", as on an encoder's port.
  explicit EquipmentProbe(ProbeKind kind, bool moduleQuery = true) : kind_(kind), moduleQuery_(moduleQuery) {}
  // The bytes to send now; empty once the probe is done.
  std::string Query() const;
  // How long the answer to the query is waited for, in 50 ms steps of the
  // runtime's steady clock.
  long Ticks() const;
  // Whether the byte that arrived belongs to the answer (bytes before an
  // ES receiver's leading 49 are noise).
  bool Accepts(const std::string& answer, char byte) const;
  // Whether what arrived is the whole answer: the probe need not wait on.
  bool AnswerWhole(const std::string& answer) const;
  // The answer, or what arrived of it by its time-out: the probe goes on to
  // its next query, or is done.
  void TakeAnswer(const std::string& answer);
  bool Done() const { return stage_ == kDone; }
  // The equipment answered.
  bool Found() const { return found_; }
  // The probe asks an alarm module.
  bool AsksModule() const { return kind_ == ProbeKind::kAlarmModule; }
  // Stores what was found in the port's state (DeviceDetected, or the
  // alarm module's states from alarmStart). False when nothing answered.
  bool Store(int index, int16_t alarmStart) const;
  // The notice when the alarm module on serial port number, on a port that
  // serves without it (an encoder's), does not answer: it is asked again
  // every kPortRetryInterval.
  std::string SilenceMessage(int number) const;
  // The cause of a port not open when nothing answered ("no modem found or
  // the modem is not responding").
  std::string SilenceCause() const;

 private:
  static constexpr int kDone = 99;
  ProbeKind kind_;
  bool moduleQuery_;
  int stage_ = 0;
  bool found_ = false;
  std::string alarmStates_;
};

// The probe a port's opening runs on its equipment, by the port's protocol
// and alarm points: none for a port without probed equipment (an encoder's
// detection, EncoderDetection, runs before it).
std::optional<EquipmentProbe> ProbeOfPort(const PortSettingsRecord& port);
// Whether a port of this protocol serves nothing when its probe finds no
// equipment: such a port is not open until its equipment answers.
bool ServesOnlyWithEquipment(int protocol);

// The model name of an encoder model letter ("Not Connected / Unknown" for an
// unknown letter), and whether the letter's serial number is the answer's
// first five characters as they stand (else reversed).
std::string EncoderModelName(char letter);
bool EncoderKeepsSerialText(char letter);

}  // namespace orv

/*
 * Finds out what equipment answers on a serial port, as two small state machines that do no
 * reading, writing or waiting themselves. Whoever drives them sends Query, gathers input until
 * AnswerWhole holds or the wait is over, and gives the text to TakeAnswer, which judges it and
 * moves to the next stage. ProbeOfPort chooses the probe of a port from its settings, while
 * EncoderDetection learns an encoder's model, version and serial text. Results stay in the object
 * until Store or Finish copies them into the port's entry of gPortStates, so these come last, once
 * the stages have ended.
 */
#include "protocols/serial_probes.h"

#include <algorithm>

#include "core/helpers.h"
#include "core/message.h"
#include "core/vb.h"
#include "protocols/equipment_state.h"
#include "protocols/serial_ports.h"
#include "queue/queue_sweep.h"
#include "records/tables.h"

namespace orv {

namespace {

const std::string kCR = "\r";

// One row per known model letter, the sixth character of an encoder's answer to "?000M". The two
// flags steer the detection: which serial text is kept and whether further queries follow.
struct EncoderModelEntry {
  char letter;
  const char* model;
  bool keepsSerialText;  // else the first five answer characters reversed
  bool asksVersion;      // "?V", then "?S" (for X only from firmware 3.1)
};
constexpr EncoderModelEntry kEncoderModels[] = {
    {'N', "RK491", false, false},   {'O', "RK520", false, false},  {'R', "QM950", true, true},
    {'X', "QM980", true, true},     {'Z', "QM981", true, true},    {'Y', "QM610E", true, false},
    {'L', "Belcora", false, false}, {'P', "Belcora", false, false}, {'W', "QM303-xxx", true, true},
};
const char* const kUnknownModel = "Not Connected / Unknown";

// Returns nullptr for a letter outside the table. Callers pass '\0' when the answer is too short
// to hold a letter, which matches no row and so counts as unknown.
const EncoderModelEntry* FindModel(char letter) {
  for (const auto& m : kEncoderModels)
    if (m.letter == letter) return &m;
  return nullptr;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The answer without its closing "*" and CR.
std::string WithoutLastTwo(const std::string& s) { return s.size() >= 2 ? s.substr(0, s.size() - 2) : std::string(); }

// Sums the bytes from from up to but not including to, stopping at the end of the text, and keeps
// the low eight bits: 200 + 100 = 300 gives 44. The cast to uint8_t keeps bytes above 127 from
// counting as negative where char is signed.
uint8_t ByteSum(const std::string& s, size_t from, size_t to) {
  unsigned sum = 0;
  for (size_t k = from; k < to && k < s.size(); ++k) sum += static_cast<uint8_t>(s[k]);
  return static_cast<uint8_t>(sum & 0xFF);
}

std::string Frame(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Searches anywhere in the text, so a modem that echoes "ATZ" before its result still counts. Both
// forms of the result are taken, the word "OK" and the digit 0.
bool ModemAnswered(const std::string& a) { return Contains(a, "OK\r") || Contains(a, "0\r"); }
// Exactly "READY" and one more character; anything before or after it makes the answer fail.
bool FAReady(const std::string& a) { return a.size() == 6 && StartsWith(a, "READY"); }

// The last line of what arrived: lines before it are other equipment's.
std::string LastLine(const std::string& a) {
  // The search starts before the closing CR, which would otherwise be found itself and leave an
  // empty line. "READY\rA01*\r" gives "A01*\r"; text without an earlier CR is returned whole.
  const size_t end = a.size() >= 2 ? a.rfind('\r', a.size() - 2) : std::string::npos;
  return end == std::string::npos ? a : a.substr(end + 1);
}

// An alarm module's states end with "*" and CR; a line without them (an FA
// receiver's "READY" on the same line, an encoder's "?99") is not its answer,
// nor is an encoder's status frame ("!SE", "!SP"), which ends so too.
bool ModuleAnswered(const std::string& a) {
  const std::string last = LastLine(a);
  return EndsWith(a, "*" + kCR) && !StartsWith(last, "?99") && !StartsWith(last, "!SE") && !StartsWith(last, "!SP");
}

}  // namespace

std::string EncoderModelName(char letter) {
  const EncoderModelEntry* m = FindModel(letter);
  return m ? m->model : kUnknownModel;
}

bool EncoderKeepsSerialText(char letter) {
  const EncoderModelEntry* m = FindModel(letter);
  return m && m->keepsSerialText;
}

// An empty string means the current stage has nothing to send, as once the probe is done.
std::string EquipmentProbe::Query() const {
  switch (kind_) {
    case ProbeKind::kModem: return stage_ == 0 ? "ATZ" + kCR : std::string();
    case ProbeKind::kReceiverFA: return stage_ == 0 ? kCR : stage_ == 1 ? "MM 10 00" + kCR : std::string();
    case ProbeKind::kReceiverES:
      // The last byte of each frame is the sum of those before it: 48 + 10 + 2 = 60 and 48 + 3 + 7
      // = 58. A changed byte needs its sum changed too.
      return stage_ == 0   ? Frame({48, 10, 2, 0, 0, 0, 0, 0, 0, 0, 60})
             : stage_ == 1 ? Frame({48, 3, 7, 58})
                           : std::string();
    case ProbeKind::kAlarmModule:
      return stage_ == 0 ? kCR : stage_ == 1 ? (moduleQuery_ ? "?AS1" : "?AS") + kCR : std::string();
  }
  return {};
}

// The wait for each stage's answer. The alarm module's first stage is short because its CR only
// precedes the real query and whatever comes back decides nothing.
long EquipmentProbe::Ticks() const {
  switch (kind_) {
    case ProbeKind::kModem: return 100;
    case ProbeKind::kReceiverFA: return stage_ == 0 ? 60 : 100;
    case ProbeKind::kReceiverES: return stage_ == 0 ? 20 : 60;
    case ProbeKind::kAlarmModule: return stage_ == 0 ? 5 : 60;
  }
  return 0;
}

// Refuses bytes until one of value 49 opens the answer to the second ES frame, so that leftovers
// do not shift the position of the sum that TakeAnswer checks. Once the answer has begun, and for
// the other kinds and stages, any byte is taken.
bool EquipmentProbe::Accepts(const std::string& answer, char byte) const {
  return kind_ != ProbeKind::kReceiverES || stage_ != 1 || !answer.empty() || static_cast<uint8_t>(byte) == 49;
}

// True ends the wait early. It is no verdict: 20 bytes make an ES answer whole even if their sum
// is wrong, and TakeAnswer decides that.
bool EquipmentProbe::AnswerWhole(const std::string& a) const {
  switch (kind_) {
    case ProbeKind::kModem: return ModemAnswered(a);
    case ProbeKind::kReceiverFA: return stage_ == 0 ? FAReady(a) : ModemAnswered(a);
    // The first frame's answer, and the pause before the module's query, are waited out.
    case ProbeKind::kReceiverES: return stage_ == 1 && a.size() >= 20;
    case ProbeKind::kAlarmModule: return stage_ == 1 && ModuleAnswered(a);
  }
  return false;
}

void EquipmentProbe::TakeAnswer(const std::string& a) {
  switch (kind_) {
    case ProbeKind::kModem:
      found_ = ModemAnswered(a);
      stage_ = kDone;
      return;
    case ProbeKind::kReceiverFA:
      // The receiver's mode command follows its "READY"; its answer does not decide.
      if (stage_ == 0) found_ = FAReady(a);
      // Only a receiver that said "READY" is sent the mode command; found_ keeps the verdict of
      // the first stage.
      stage_ = stage_ == 0 && found_ ? 1 : kDone;
      return;
    case ProbeKind::kReceiverES:
      // The twentieth byte must equal the low eight bits of the sum of the first nineteen. The
      // size test comes first, so a short answer is never indexed past its end.
      if (stage_ == 1) found_ = a.size() >= 20 && static_cast<uint8_t>(a[19]) == ByteSum(a, 0, 19);
      stage_ = stage_ == 0 ? 1 : kDone;
      return;
    case ProbeKind::kAlarmModule:
      if (stage_ == 1) {
        found_ = ModuleAnswered(a);
        // Without the leading character and the closing "*" and CR.
        const std::string line = LastLine(a);
        // From "A01*\r", five characters, this takes two from the second on: "01", one state per
        // alarm point. A line of just "*" and CR counts as an answer with no states.
        if (found_) alarmStates_ = line.size() >= 3 ? line.substr(1, line.size() - 3) : std::string();
      }
      stage_ = stage_ == 0 ? 1 : kDone;
      return;
  }
}

// Returns the verdict even when the index has no entry to store in. An alarm module that did not
// answer leaves the earlier states and counts untouched, and DeviceDetected is not written for it,
// since on a Local TX port that field tells of the encoder.
bool EquipmentProbe::Store(int index, int16_t alarmStart) const {
  if (index < 0 || static_cast<size_t>(index) >= gPortStates.size()) return found_;
  PortState& st = gPortStates[static_cast<size_t>(index)];
  if (kind_ != ProbeKind::kAlarmModule) {
    st.DeviceDetected = found_;
    return found_;
  }
  if (found_) {
    st.AlarmStates = alarmStates_;
    st.FirstAlarmPoint = alarmStart;
    // Capped at 32767, the largest value the int16_t field holds.
    st.AlarmPointCount = static_cast<int16_t>(std::min<size_t>(alarmStates_.size(), 32767));
  }
  return found_;
}

std::string EquipmentProbe::SilenceMessage(int number) const {
  return "No Alarm Point module detected or Alarm Point module is not responding on serial port " +
         std::to_string(number) + "." + kCrLf +
         "All alarm monitoring activity from this serial port is disabled until the module answers; it is asked "
         "again every " +
         std::to_string(kPortRetryInterval.count()) + " seconds.";
}

std::string EquipmentProbe::SilenceCause() const {
  switch (kind_) {
    case ProbeKind::kModem: return "no modem found or the modem is not responding";
    case ProbeKind::kReceiverFA:
    case ProbeKind::kReceiverES: return "no wireless receiver found or the wireless receiver is not responding";
    case ProbeKind::kAlarmModule: return "no Alarm Point module found or the module is not responding";
  }
  return {};
}

// An alarm module is probed only when alarm points are configured. The flag picks its query:
// "?AS1" for a module with a port of its own, "?AS" for one behind a Local TX encoder.
std::optional<EquipmentProbe> ProbeOfPort(const PortSettingsRecord& cfg) {
  switch (PortProtocol(cfg)) {
    case kProtocolWidearea: return EquipmentProbe(ProbeKind::kModem);
    case kProtocolWireless900FA: return EquipmentProbe(ProbeKind::kReceiverFA);
    case kProtocolWireless900ES: return EquipmentProbe(ProbeKind::kReceiverES);
    case kProtocolAlarmModule:
      if (cfg.AlarmCount > 0) return EquipmentProbe(ProbeKind::kAlarmModule, true);
      break;
    case kProtocolLocalTx:
      if (cfg.AlarmCount > 0) return EquipmentProbe(ProbeKind::kAlarmModule, false);
      break;
    default: break;
  }
  return std::nullopt;
}

// Local TX is left out because its port stays open while the encoder is silent.
bool ServesOnlyWithEquipment(int protocol) {
  return protocol == kProtocolWidearea || protocol == kProtocolWireless900FA || protocol == kProtocolWireless900ES ||
         protocol == kProtocolAlarmModule;
}

std::string EncoderDetection::Query() const {
  switch (stage_) {
    case Stage::kHello: return kCR;
    case Stage::kModel: return "?000M" + kCR;
    case Stage::kVersion: return "?V" + kCR;
    case Stage::kSerial: return "?S" + kCR;
    case Stage::kDone: break;
  }
  return {};
}

// The greeting is recognised by its start, without waiting for a CR; the later answers are whole
// at their closing CR.
bool EncoderDetection::AnswerWhole(const std::string& answer) const {
  return stage_ == Stage::kHello ? StartsWith(answer, "?99") : EndsWith(answer, kCR);
}

int EncoderDetection::Step() const {
  switch (stage_) {
    case Stage::kHello: return 1;
    case Stage::kModel: return 3;
    case Stage::kVersion:
    case Stage::kSerial: return 4;
    case Stage::kDone: break;
  }
  return 5;
}

void EncoderDetection::TakeAnswer(const std::string& answer) {
  switch (stage_) {
    case Stage::kHello:
      found_ = StartsWith(answer, "?99");
      stage_ = found_ ? Stage::kModel : Stage::kDone;
      return;
    case Stage::kModel: {
      // An empty answer, or "?99", names no model: the encoder is there all the same.
      stage_ = Stage::kDone;
      if (answer.empty() || StartsWith(answer, "?99")) return;
      model_ = answer;
      serialText_ = answer.substr(0, std::min<size_t>(5, answer.size()));
      // For an answer beginning "12345R", serialText_ becomes "12345" and the letter is 'R', whose
      // row asks for the version next. A model that does not ask ends the detection here.
      const EncoderModelEntry* entry = FindModel(answer.size() > 5 ? answer[5] : '\0');
      if (entry && entry->asksVersion) stage_ = Stage::kVersion;
      return;
    }
    case Stage::kVersion: {
      const std::string version = WithoutLastTwo(answer);
      version_ = vb::IsNumeric(version) ? vb::Val(version) : 0;
      // model_[5] exists here, as this stage is entered only after a table row matched that
      // character. An 'X' answering "3.0*\r" ends here, while "3.1*\r" goes on to "?S". An
      // unreadable version counts as 0, so it stops an 'X' but not the other models.
      stage_ = model_[5] != 'X' || *version_ >= 3.1 ? Stage::kSerial : Stage::kDone;
      return;
    }
    case Stage::kSerial: {
      const std::string serial = WithoutLastTwo(answer);
      // A serial answer that is not a number leaves the first five characters of the model answer
      // in place.
      if (vb::IsNumeric(serial)) serialText_ = serial;
      stage_ = Stage::kDone;
      return;
    }
    case Stage::kDone: return;
  }
}

// openedAt is set for the detection of a port's opening and empty for a later one. The outcome
// goes to the equipment state first, then what was learned goes into the port's record.
bool EncoderDetection::Finish(int index, std::optional<SteadyTimePoint> openedAt) const {
  const size_t i = static_cast<size_t>(index);
  if (index < 0 || i >= gPortStates.size()) return found_;
  const int number = i < gCommPorts.size() && gCommPorts[i] ? gCommPorts[i]->CommPort() : index + 1;
  // Told from the top of the loop: the detection is a step of the port timer's pass.
  const auto message = [](const std::string& text) { TellPortNotice(text, kIconExclamation); };
  if (found_) {
    EquipmentAnswered(i, EquipmentPiece::kMain);
  } else if (EquipmentUnanswered(i, EquipmentPiece::kMain, openedAt.has_value(), openedAt) && openedAt) {
    message("No Serial TX detected or Serial TX is not responding on serial port " + std::to_string(number) + "." +
            kCrLf + "Its pages wait for it, each at most " + std::to_string(kUnservedGrace.count() / 60) +
            " minutes; it is asked again every " + std::to_string(kPortRetryInterval.count()) + " seconds.");
  }
  // A later detection the encoder leaves unanswered is one exchange it did
  // not answer (fed above): what an earlier one learned stays. Should the
  // encoder be silent, it is detected again at its first answer.
  if (!found_ && !openedAt) {
    gPortStates[i].LastDetect = runtime().now();
    return false;
  }
  // An encoder that answered the greeting but named no model skips this block, so the model
  // details of an earlier detection remain while it still counts as detected below.
  if (found_ && !model_.empty()) {
    PortState& st = gPortStates[i];
    const std::string first5 = model_.substr(0, std::min<size_t>(5, model_.size()));
    const std::string reversed(first5.rbegin(), first5.rend());
    const char letter = model_.size() > 5 ? model_[5] : '\0';
    const EncoderModelEntry* entry = FindModel(letter);
    // Written only if the version was asked for in this detection.
    if (version_) st.EncoderVersion = *version_;
    st.ModelLetter = entry ? std::string(1, letter) : "N/A";
    st.EncoderModel = entry ? entry->model : kUnknownModel;
    // With "12345" as the first five characters, a model that keeps its text stores serialText_,
    // and any other, unknown ones included, stores "54321".
    st.EncoderSerialNo = entry && entry->keepsSerialText ? serialText_ : reversed;
    st.EncoderFlag = 0;
    // Only a QM303-xxx with a version above 10 passes without the notice. The version must be
    // stored before this test reads it.
    if (i < gSerialPorts.size() && gSerialPorts[i].SerialVoice &&
        !(st.EncoderModel == "QM303-xxx" && st.EncoderVersion > 10))
      message(std::string("Detected Serial TX  does not support sending audio messages using serial communication.") +
              kCrLf + "All voice messages will be played using the PC audio output.");
  }
  PortState& st = gPortStates[i];
  st.LastDetect = runtime().now();
  st.DeviceDetected = found_;
  // A live voice page needs only an answering encoder: its sound goes out
  // on the PC's sound output, not over the serial line.
  st.VoiceCapable = found_;
  return found_;
}

}  // namespace orv

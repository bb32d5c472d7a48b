#include "protocols/serial_probes.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

#include "core/delay.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"
#include "protocols/handlers.h"
#include "protocols/serial_ports.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

namespace {

const std::string kCR = "\r";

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

std::string ErrorText(const std::exception& e) {
  if (auto* vbe = dynamic_cast<const vb::VbException*>(&e)) return vbe->error.text();
  return std::string("Err #:5 - ") + e.what();
}
std::string Description(const std::exception& e) {
  if (auto* vbe = dynamic_cast<const vb::VbException*>(&e)) return vbe->error.description;
  return e.what();
}

// One probe's hold on its port: the busy pointer while it works, a watch on
// the port's descriptor so that waiting for the next byte wakes when one arrives.
class Probe {
 public:
  explicit Probe(int index) : index_(index) {
    if (index < 0 || static_cast<size_t>(index) >= gCommPorts.size() || !gCommPorts[index] ||
        static_cast<size_t>(index) >= gPortStates.size())
      vb::Raise(9);  // Subscript out of range
    port_ = gCommPorts[index].get();
    if (recordLoaderHooks().showHourglass) recordLoaderHooks().showHourglass();
    if (port_->Descriptor() >= 0) watch_ = runtime().watchFd(port_->Descriptor(), kFdReadable, [](int) {});
  }
  ~Probe() {
    if (watch_) runtime().unwatchFd(watch_);
    ResetPointer();
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  static void ResetPointer() {
    if (recordLoaderHooks().resetMousePointer) recordLoaderHooks().resetMousePointer();
  }

  clsSerialCommAPI& port() { return *port_; }
  PortState& state() { return gPortStates[static_cast<size_t>(index_)]; }
  int number() const { return port_->CommPort(); }

  void Purge() {
    port_->InBufferCount(0);
    state().RxBuffer.clear();
  }
  void Send(const std::string& text) { port_->OutputData(text); }

  // Collects bytes until done(answer) or the ticks have run out; each byte
  // passes through accept first (which may drop it). Returns the answer.
  std::string Collect(long ticks, const std::function<bool(const std::string&)>& done,
                      const std::function<bool(const std::string&, char)>& accept = {}) {
    std::string answer;
    clsDelay delay;
    delay.InitDelay(ticks);
    // A bound on the clock as well, so that a stopped tick counter cannot hold a probe.
    const auto limit = runtime().steadyNow() + std::chrono::milliseconds(ticks * 50 + 1000);
    for (;;) {
      runtime().waitEvents(50);
      CheckStillThere();
      std::string byte = port_->InputData(1);
      if (!byte.empty() && (!accept || accept(answer, byte[0]))) answer += byte;
      if (done(answer)) break;
      if (delay.DelayExpired() || runtime().steadyNow() >= limit) break;
    }
    return answer;
  }

  // Waits the ticks, yielding.
  void Wait(long ticks) {
    clsDelay delay;
    delay.InitDelay(ticks);
    const auto limit = runtime().steadyNow() + std::chrono::milliseconds(ticks * 50 + 1000);
    while (!delay.DelayExpired() && runtime().steadyNow() < limit) runtime().waitEvents(50);
    CheckStillThere();
  }

  // The message loop may have re-created the port tables (new settings applied):
  // the probe then ends with an error instead of using a released port.
  void CheckStillThere() const {
    const size_t i = static_cast<size_t>(index_);
    if (i >= gCommPorts.size() || gCommPorts[i].get() != port_ || i >= gPortStates.size()) vb::Raise(91);
  }

  void Message(const std::string& text, int icon, bool showMessage) {
    ShowMessage(text, 0, 0, icon, "", "", false, showMessage, 5000);
  }

 private:
  int index_;
  clsSerialCommAPI* port_ = nullptr;
  Runtime::WatchId watch_ = 0;
};

// The common error path of the probes other than the encoder's.
bool ProbeFailed(const std::exception& e, const char* tag, int index) {
  LogError(ErrorText(e), tag);
  Probe::ResetPointer();
  ShowMessage(Description(e) + " (COM " + std::to_string(index + 1) + ").", 0, 0, kIconCritical);
  return false;
}

std::string NoReceiverText(int n) {
  return "No wireless receiver found or wireless receiver is not responding on serial port " + std::to_string(n) +
         "." + kCrLf + "All activity from this serial port is disabled until the serial port is reconfigured.";
}

bool ModemAnswered(const std::string& a) { return Contains(a, "OK\r") || Contains(a, "0\r"); }

}  // namespace

std::string EncoderModelName(char letter) {
  const EncoderModelEntry* m = FindModel(letter);
  return m ? m->model : kUnknownModel;
}

bool EncoderKeepsSerialText(char letter) {
  const EncoderModelEntry* m = FindModel(letter);
  return m && m->keepsSerialText;
}

bool CheckModem(int index, bool showMessage) {
  try {
    Probe probe(index);
    probe.Purge();
    probe.Send("ATZ" + kCR);
    std::string answer = probe.Collect(100, ModemAnswered);
    bool found = ModemAnswered(answer);
    if (!found)
      probe.Message("No modem found or modem is not responding on serial port " + std::to_string(probe.number()) +
                        "." + kCrLf + "All activity from this serial port is disabled until the serial port is reconfigured.",
                    kIconCritical, showMessage);
    probe.state().DeviceDetected = found;
    return found;
  } catch (const std::exception& e) {
    return ProbeFailed(e, "ID71", index);
  }
}

bool DetectWirelessReceiverFA(int index, bool showMessage) {
  try {
    Probe probe(index);
    probe.Purge();
    probe.Send(kCR);
    auto ready = [](const std::string& a) { return a.size() == 6 && StartsWith(a, "READY"); };
    bool found = ready(probe.Collect(60, ready));
    if (!found) {
      probe.Message(NoReceiverText(probe.number()), kIconExclamation, showMessage);
    } else {
      // The receiver's mode command; its answer does not decide.
      probe.Purge();
      probe.Send("MM 10 00" + kCR);
      probe.Collect(100, ModemAnswered);
    }
    probe.state().DeviceDetected = found;
    return found;
  } catch (const std::exception& e) {
    return ProbeFailed(e, "ID109", index);
  }
}

bool DetectWirelessReceiverES(int index, bool showMessage) {
  try {
    Probe probe(index);
    probe.Purge();
    probe.Send(Frame({48, 10, 2, 0, 0, 0, 0, 0, 0, 0, 60}));
    probe.Collect(20, [](const std::string&) { return false; });
    probe.Purge();
    probe.Send(Frame({48, 3, 7, 58}));
    // Bytes before the answer's leading 49 are noise.
    std::string answer = probe.Collect(
        60, [](const std::string& a) { return a.size() >= 20; },
        [](const std::string& a, char b) { return !a.empty() || static_cast<uint8_t>(b) == 49; });
    bool found = answer.size() >= 20 && static_cast<uint8_t>(answer[19]) == ByteSum(answer, 0, 19);
    if (!found) probe.Message(NoReceiverText(probe.number()), kIconExclamation, showMessage);
    probe.state().DeviceDetected = found;
    return found;
  } catch (const std::exception& e) {
    return ProbeFailed(e, "ID109", index);
  }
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
      const EncoderModelEntry* entry = FindModel(answer.size() > 5 ? answer[5] : '\0');
      if (entry && entry->asksVersion) stage_ = Stage::kVersion;
      return;
    }
    case Stage::kVersion: {
      const std::string version = WithoutLastTwo(answer);
      version_ = vb::IsNumeric(version) ? vb::Val(version) : 0;
      stage_ = model_[5] != 'X' || *version_ >= 3.1 ? Stage::kSerial : Stage::kDone;
      return;
    }
    case Stage::kSerial: {
      const std::string serial = WithoutLastTwo(answer);
      if (vb::IsNumeric(serial)) serialText_ = serial;
      stage_ = Stage::kDone;
      return;
    }
    case Stage::kDone: return;
  }
}

bool EncoderDetection::Finish(int index, bool timedMessages) const {
  const size_t i = static_cast<size_t>(index);
  if (index < 0 || i >= gPortStates.size()) return found_;
  const int number = i < gCommPorts.size() && gCommPorts[i] ? gCommPorts[i]->CommPort() : index + 1;
  const auto message = [timedMessages](const std::string& text) {
    ShowMessage(text, 0, 0, kIconExclamation, "", "", false, timedMessages, 5000);
  };
  if (!found_) {
    message("No Serial TX detected or Serial TX is not responding on serial port " + std::to_string(number) + "." +
            kCrLf + "All activity from this serial port is disabled until this serial port is reconfigured.");
  } else if (!model_.empty()) {
    PortState& st = gPortStates[i];
    const std::string first5 = model_.substr(0, std::min<size_t>(5, model_.size()));
    const std::string reversed(first5.rbegin(), first5.rend());
    const char letter = model_.size() > 5 ? model_[5] : '\0';
    const EncoderModelEntry* entry = FindModel(letter);
    if (version_) st.EncoderVersion = *version_;
    st.ModelLetter = entry ? std::string(1, letter) : "N/A";
    st.EncoderModel = entry ? entry->model : kUnknownModel;
    st.EncoderSerialNo = entry && entry->keepsSerialText ? serialText_ : reversed;
    st.EncoderFlag = 0;
    if (i < gSerialPorts.size() && gSerialPorts[i].SerialVoice &&
        !(st.EncoderModel == "QM303-xxx" && st.EncoderVersion > 10))
      message(std::string("Detected Serial TX  does not support sending audio messages using serial communication.") +
              kCrLf + "All voice messages will be played using the PC audio output.");
  }
  // The messages let the message loop run: the port tables may be new.
  if (i >= gPortStates.size()) return found_;
  PortState& st = gPortStates[i];
  st.LastDetect = runtime().now();
  st.DeviceDetected = found_;
  // A live voice page needs only an answering encoder: its sound goes out
  // on the PC's sound output, not over the serial line.
  st.VoiceCapable = found_;
  return found_;
}

bool DetectSerialTX(int index, bool showMessage) {
  int step = 0;
  try {
    Probe probe(index);
    EncoderDetection detection;
    for (step = detection.Step(); !detection.Done(); step = detection.Step()) {
      probe.Purge();
      probe.Send(detection.Query());
      detection.TakeAnswer(probe.Collect(60, [&](const std::string& a) { return detection.AnswerWhole(a); }));
    }
    probe.CheckStillThere();
    const bool found = detection.Finish(index, showMessage);
    step = 6;
    return found;
  } catch (const std::exception& e) {
    LogError(ErrorText(e), "ID108 (Step " + std::to_string(step) + ")");
    if (index >= 0 && static_cast<size_t>(index) < gPortStates.size())
      gPortStates[static_cast<size_t>(index)].VoiceCapable = false;
    Probe::ResetPointer();
    ShowMessage("Unable to open serial port " + std::to_string(index + 1) + " (Step " + std::to_string(step) + ").)", 0, 0,
                kIconExclamation);
    return false;
  }
}

bool DetectAlarmModule(int index, int16_t alarmStart, bool showMessage) {
  try {
    Probe probe(index);
    probe.Purge();
    probe.Send(kCR);
    probe.Wait(5);
    probe.Purge();
    const size_t i = static_cast<size_t>(index);
    const bool module = i < gSerialPorts.size() && PortProtocol(gSerialPorts[i]) == kProtocolAlarmModule;
    probe.Send((module ? "?AS1" : "?AS") + kCR);
    auto line = [](const std::string& a) { return EndsWith(a, kCR); };
    std::string answer = probe.Collect(60, line);
    bool found = line(answer) && !StartsWith(answer, "?99");
    PortState& st = probe.state();
    if (!found) {
      probe.Message("No Alarm Point module detected or Alarm Point module is not responding on serial port " +
                        std::to_string(probe.number()) + "." + kCrLf +
                        "All alarm monitoring activity from this serial port is disabled until this serial port is "
                        "reconfigured.",
                    kIconExclamation, showMessage);
    } else {
      // Without the leading character and the closing "*" and CR.
      st.AlarmStates = answer.size() >= 3 ? answer.substr(1, answer.size() - 3) : std::string();
      st.FirstAlarmPoint = alarmStart;
      st.AlarmPointCount = static_cast<int16_t>(std::min<size_t>(st.AlarmStates.size(), 32767));
    }
    st.AlarmModulePresent = found;
    return found;
  } catch (const std::exception& e) {
    return ProbeFailed(e, "ID110", index);
  }
}

}  // namespace orv

/*
 * Turns the digit strings of a two-way device's replies into readable status lines. Decoders of a
 * numeric reply first test it and return their N/A text if it fails; the real work then runs
 * inside Guarded, which turns a raised error into a log entry and the same N/A text. The settings
 * decoder reuses the speaker and controlled-device decoders for its first four digits.
 * InstallSupervisionStatusDecoders wraps three decoders to fit the supervision archive's callback
 * form and must run before the archive can use them.
 */
#include "alerts/status_texts.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

#include "core/helpers.h"
#include "core/log.h"
#include "core/vb.h"
#include "monitor/archive.h"

namespace orv {

namespace {


// The whole number of a piece; a piece that is not a number is a type mismatch.
int16_t ToInt(std::string_view piece) {
  // The error raised here is meant to be caught by Guarded, so call this from inside a guarded
  // body.
  if (!vb::IsNumeric(piece)) vb::Raise(13);
  return vb::CInt(vb::Val(piece));
}

// The one-digit state at 1-based position; a missing or non-digit character is a type mismatch.
int Digit(const std::string& s, size_t pos1) {
  // Mid gives an empty string past the end of s, which the size test turns into the same error as
  // a letter would.
  const std::string c = vb::Mid(s, pos1, 1);
  if (c.size() != 1 || c[0] < '0' || c[0] > '9') vb::Raise(13);
  return c[0] - '0';
}

const char* StateWord(int digit) {
  // A null result tells the caller to leave the channel out of the text; it is not an error.
  switch (digit) {
    case 0: return "Disabled";
    case 1: return "Enabled";
    case 2: return "Overload";
    case 3: return "Disconnected";
    default: return nullptr;
  }
}

// Runs a decoder body; a run-time error is logged under tag and gives naText.
template <typename Body>
std::string Guarded(const char* tag, const std::string& naText, const std::string& logSuffix, Body body) {
  // Both handlers fall through to the N/A text at the end. A standard exception that is not a
  // run-time error is logged as error 51 with its own message.
  try {
    return body();
  } catch (const vb::VbException& e) {
    LogError(e.error.text() + logSuffix, tag, true);
  } catch (const std::exception& e) {
    LogError(vb::VbError{51, e.what()}.text() + logSuffix, tag, true);
  }
  return naText;
}

std::string TwoChannels(const std::string& reply, bool failuresOnly, bool& failure, const char* label,
                        const std::string& naText, const char* tag, const std::string& logSuffix) {
  // Returning before the body starts is what leaves failure untouched for a piece that is not a
  // number.
  if (!vb::IsNumeric(reply)) return naText;
  return Guarded(tag, naText, logSuffix, [&] {
    // Cleared before the digits are read: a one-digit piece such as "5" passes the numeric test,
    // then fails on its second digit, and gives N/A with failure false.
    failure = false;
    const int digits[2] = {Digit(reply, 1), Digit(reply, 2)};
    std::string text;
    for (int ch = 0; ch < 2; ++ch) {
      const char* word = StateWord(digits[ch]);
      if (!word) continue;
      // Digits 4 to 9 were skipped above, so this means 2 or 3. The speaker reply "12" gives
      // "Speaker Channel 1: Enabled, Speaker Channel 2: Overload." and with failuresOnly just the
      // second part. "11" with failuresOnly gives an empty text.
      const bool fault = digits[ch] >= 2;
      if (fault) failure = true;
      if (failuresOnly && !fault) continue;
      if (!text.empty()) text += ", ";
      text += std::string(label) + std::to_string(ch + 1) + ": " + word;
    }
    if (!text.empty()) text += ".";
    return text;
  });
}

// "Disabled" for 0, "Enabled" for 1, nothing for any other digit.
std::string OnOff(const std::string& label, int digit) {
  if (digit == 0) return label + "Disabled";
  if (digit == 1) return label + "Enabled";
  return {};
}

}  // namespace

std::string SpeakersStatusText(const std::string& reply, bool failuresOnly, bool& failure) {
  return TwoChannels(reply, failuresOnly, failure, "Speaker Channel ", "Speakers Status: N/A", "ID162", "");
}

std::string ControlledDevicesStatusText(const std::string& reply, bool failuresOnly, bool& failure) {
  // The suffix adds the raw reply to the log entry; it does not reach the returned text.
  return TwoChannels(reply, failuresOnly, failure, "Controlled Device ", "Controlled Devices Status: N/A", "ID158",
                     std::string(".") + kCrLf + "Description: " + reply);
}

std::string BatteryStatusText(const std::string& reply, bool failuresOnly, bool& failure) {
  const std::string na = "Battery Status: N/A";
  if (!vb::IsNumeric(reply)) return na;
  return Guarded("ID155", na, "", [&]() -> std::string {
    const int tenths = ToInt(reply);
    const bool notInstalled = tenths == 1;
    // 84 becomes "8.4" and 80 becomes "8". For -5 the division gives 0 and loses the sign, so the
    // next step puts "-" back: "-0.5".
    std::string volts = std::to_string(tenths / 10);
    if (tenths % 10 != 0) volts = (tenths < 0 && tenths > -10 ? "-" : "") + volts + "." + std::to_string(std::abs(tenths % 10));
    const std::string level = "Battery Level: " + volts + " VDC";
    if (!failuresOnly) return notInstalled ? "Battery: Not Installed" : level;
    // 79 (7.9 V) is reported and 80 is not. failure is set here but not cleared, so the caller
    // must start it at false to learn about this reply alone.
    if (!notInstalled && tenths < 80) {
      failure = true;
      return level;
    }
    return {};
  });
}

std::string SignalStrengthText(const std::string& reply) {
  const std::string na = "Received Signal Strength: N/A";
  if (!vb::IsNumeric(reply)) return na;
  // The reply carries the strength without its sign: "85" reads as "-85dBm".
  return Guarded("ID159", na, "", [&] { return "Received Signal Strength: -" + std::to_string(ToInt(reply)) + "dBm"; });
}

std::string SecurityModeText(const std::string& reply) {
  const std::string na = "Security Mode: N/A";
  if (!vb::IsNumeric(reply)) return na;
  return Guarded("ID160", na, "", [&]() -> std::string {
    // A number other than 0 or 1 gives an empty text, not the N/A text.
    const int v = ToInt(reply);
    if (v == 0) return "Security Mode: Off";
    if (v == 1) return "Security Mode: On";
    return {};
  });
}

std::string SecurityKeyText(const std::string& reply) {
  const std::string na = "Security Key: N/A";
  if (!vb::IsNumeric(reply)) return na;
  return Guarded("ID160", na, "", [&] { return "Security Key: " + vb::ZeroPad(ToInt(reply), 3); });
}

std::string CapcodeStatusText(const std::string& reply) {
  return Guarded("ID157", "Capcode Status: N/A", "", [&] {
    auto entry = [](const std::string& piece) {
      return vb::IsNumeric(piece) ? vb::FormatNumber(vb::Val(piece), "0000000") : std::string("N/A");
    };
    std::string text;
    size_t start = 0;
    // Eight dashes part the nine capcodes. Each round takes the piece up to the next dash, and
    // what follows the last dash found is capcode 9, added after the loop.
    for (int n = 1; n <= 8; ++n) {
      const size_t dash = reply.find('-', start);
      if (dash == std::string::npos) continue;
      const std::string value = entry(reply.substr(start, dash - start));
      text += "Capcode " + std::to_string(n) + ": " + value + (value == "N/A" ? " " : "") + kCrLf;
      start = dash + 1;
    }
    return text + "Capcode 9: " + entry(reply.substr(start));
  });
}

std::string SupervisionSettingsText(const std::string& reply) {
  const std::string na = "Supervision Settings Status: N/A";
  // The first eight characters are tested together, though the seventh is not shown in the text.
  if (!vb::IsNumeric(vb::Mid(reply, 1, 8))) return na;
  return Guarded("ID161", na, "", [&] {
    // The two decoders below need a flag to write to, but its value has no use when every channel
    // is listed.
    bool unused = false;
    std::string text = SpeakersStatusText(vb::Mid(reply, 1, 2), false, unused) + kCrLf +
                       ControlledDevicesStatusText(vb::Mid(reply, 3, 2), false, unused) + kCrLf;
    text += OnOff("Alphanumeric Display: ", Digit(reply, 5)) + kCrLf;
    text += OnOff("2-Way Intercom: ", Digit(reply, 6)) + kCrLf;
    text += OnOff("Internal Tone Generator: ", Digit(reply, 8));
    // The longer form carries more fields. A non-digit at position 9 or 10 raises an error, which
    // replaces the whole text, the lines already built included, with N/A.
    if (reply.size() != 25) return text;
    text += kCrLf + OnOff("Secondary Transceiver: ", Digit(reply, 9));
    text += kCrLf + OnOff("Dry-Contact Closure: ", Digit(reply, 10));
    // Characters 18 to 22. A piece that is not a number just leaves the version line out.
    const std::string version = vb::Mid(reply, 18, 5);
    if (vb::IsNumeric(version)) text += kCrLf + std::string("Version: ") + vb::FormatNumber(vb::Val(version), "##.00");
    return text;
  });
}

void InstallSupervisionStatusDecoders() {
  using Fn = std::string (*)(const std::string&, bool, bool&);
  auto adapt = [](Fn f) {
    return [f](const std::string& digits, bool failuresOnly, int16_t& failure) {
      // The flag starts from the archive's value, so a decoder that leaves failure alone hands the
      // same truth value back. Bool16 then writes it in the 16-bit form the archive uses.
      bool flag = failure != 0;
      std::string text = f(digits, failuresOnly, flag);
      failure = vb::Bool16(flag);
      return text;
    };
  };
  SupervisionStatusDecoders& d = supervisionStatusDecoders();
  d.speakers = adapt(SpeakersStatusText);
  d.controlledDevices = adapt(ControlledDevicesStatusText);
  d.battery = adapt(BatteryStatusText);
}

}  // namespace orv

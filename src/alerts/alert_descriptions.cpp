/*
 * Puts alert settings into words along two paths: DescribeDeviceAlert works from the parameters of
 * a device record, while the functions that take a code cut the values out of a built string by
 * position. Both get their names from the Translate functions and use DescribeDuration for timed
 * contacts. The positions must stay in step with the builders in alert_codes.cpp, because a code
 * has no separators that would reveal a shift.
 */
#include "alerts/alert_descriptions.h"

#include <cmath>

#include "alerts/alert_codes.h"
#include "alerts/option_lists.h"
#include "alerts/voice_messages.h"
#include "core/vb.h"

namespace orv {

namespace {

// The numeric value of a piece of a code, as the leading number reads.
double ValueOf(const std::string& s) { return vb::Val(s); }

std::string Plain(double v) {
  // Whole numbers go through long long so that 90.0 prints as 90. The 1e15 limit keeps that
  // conversion in range; fractions, infinities and NaN are left to OptionValue.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  return OptionValue(v).text();
}

std::string TwoDigits(long long v) {
  std::string d = std::to_string(v < 0 ? -v : v);
  if (d.size() < 2) d.insert(0, 2 - d.size(), '0');
  return (v < 0 ? "-" : "") + d;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The prefix brings its own separator and label, so a device without a message leaves no dangling
// comma or empty label.
std::string MessagePart(const std::string& prefix, const DeviceRecord& d) {
  const std::string message = TrimmedField(d.Message);
  return message.empty() ? std::string() : prefix + message;
}

}  // namespace

std::string DescribeDuration(double seconds) {
  // Worked in doubles: the four digits of a contact code may read as a
  // fraction ("1.5") or, with an exponent ("9E99"), far beyond any integer.
  const double m = std::floor(seconds / 60.0);
  std::string s;
  // 90 seconds give "1 Minutes & 30 Seconds", 120 give "2 Minutes & 0 Seconds" and 45 give just
  // "45 Seconds".
  if (m > 0) s = Plain(m) + " Minutes & ";
  return s + Plain(seconds - 60.0 * m) + " Seconds";
}

std::string DescribeDeviceAlert(const DeviceRecord& d) {
  const int type = static_cast<int>(ValueOf(d.DeviceType.substr(0, 1)));
  const std::string receiver = d.ReceiverType.substr(0, 1);
  switch (type) {
    case 1:  // Wireless Speaker
      if (receiver == "1") {
        return "Alert Type: " + std::to_string(d.AlertParam1) + ", Length: " + TranslateAlertLength(d.AlertParam2, true) +
               ", Level: " + TranslateAlertLevel(d.AlertParam3, true) +
               ", Repeat: " + TranslateAlertRepeat(d.AlertParam4, true) +
               ", Delay: " + TranslateAlertDelay(d.AlertParam5, true);
      }
      if (receiver == "2") {
        return "Alert Level: " + TranslateAlertLevel(d.AlertParam3, true) + ", " +
               GetVoiceMessageName(d.AlertParam6, true, false);
      }
      if (receiver == "3") return "Alert Level: " + TranslateAlertLevel(d.AlertParam3, true);
      if (receiver == "4") {
        return "Alert Level: " + TranslateAlertLevel(d.AlertParam3, true) + MessagePart(", TTS Message: ", d);
      }
      return "";
    case 2:  // Dry-Contact Closure
    case 3: {  // Controlled Device
      std::string s = "Action: " + TranslateContactAction(d.AlertParam1, true);
      // Action 1 is the one action for which BuildContactCode writes the seconds, so the duration
      // is shown for no other.
      if (d.AlertParam1 == 1) s += ", " + DescribeDuration(d.AlertParam2);
      return s;
    }
    case 4:  // Pager
      if (receiver == "2" || receiver == "3") return MessagePart("Message: ", d);
      if (receiver == "4") return GetVoiceMessageName(d.AlertParam1, true, false);
      if (receiver == "6") return MessagePart("TTS Message: ", d);
      return "";
    case 5:
    case 6:
    case 8: return MessagePart("Message: ", d);
    case 7:  // Audio Output
      if (receiver == "1") return GetVoiceMessageName(d.AlertParam1, true, false);
      if (receiver == "3") return MessagePart("TTS Message: ", d);
      return "";
    case 9: return DescribeSirenCommand(d.AlertParam2, d.AlertParam3, d.AlertParam4);  // External Serial Device
    default: return "";
  }
}

std::string DescribeSirenCommand(int command, int action, int message) {
  std::string s = "Command: " + TranslateSirenCommand(command, true);
  if (command == 20) s += " " + TranslateSirenAction(action, true);
  if (command == 22) s += " " + TranslateSirenMessage(message, true);
  return s;
}

std::string DescribeSpeakerToneCode(const std::string& code) {
  if (code.size() < 5) return "N/A";
  // A sixth character means a two-digit alert type, which moves every later field by one: 123205
  // reads as type 12, length 3, level 2, delay 0, repeat 5. The minimum of five characters checked
  // above guarantees that the repeat position exists for either width.
  const size_t w = code.size() == 6 ? 2 : 1;
  auto at = [&](size_t pos1) { return code.substr(pos1 - 1, 1); };
  const std::string repeatChar = at(w + 4);
  // Reverses Char: a digit is its own value and another character stands for its code, so A is 65.
  // The cast to unsigned char keeps codes from 128 to 255 positive.
  const OptionValue repeat = IsDigit(repeatChar[0]) ? OptionValue(ValueOf(repeatChar))
                                                    : OptionValue(static_cast<unsigned char>(repeatChar[0]));
  return "Alert Type: " + Plain(ValueOf(code.substr(0, w))) + ", Length: " + TranslateAlertLength(ValueOf(at(w + 1)), true) +
         ", Level: " + TranslateAlertLevel(ValueOf(at(w + 2)), true) + ", Repeat: " + TranslateAlertRepeat(repeat, true) +
         ", Delay: " + TranslateAlertDelay(ValueOf(at(w + 3)), true);
}

std::string DescribeContactCode(const std::string& code) {
  if (code.size() < 5) return "N/A";
  // In 00901 the fifth character is action 1 and the first four are 90 seconds.
  const double action = ValueOf(code.substr(4, 1));
  std::string s = "Action: " + TranslateContactAction(action, true);
  if (action == 1) s += ", " + DescribeDuration(ValueOf(code.substr(0, 4)));
  return s;
}

std::string DescribeDisplayCode(const std::string& code) {
  // Must come before the length test below, which would answer N/A for a three-character code.
  if (code.size() == kClearedSlotCodeLength) {
    // Slots are counted from 0 in the code and from 1 in this text, so 040 gives "Clear Slot 05".
    return "Clear Slot " + TwoDigits(static_cast<long long>(ValueOf(code.substr(0, 2))) + 1);
  }
  if (code.size() < 4) return "N/A";
  // Characters past the end read as empty texts, which the lists name by
  // their defaults.
  auto at = [&](size_t pos1) { return pos1 <= code.size() ? code.substr(pos1 - 1, 1) : std::string(); };
  const std::string fontChar = at(7);
  // The seventh character holds font and alignment together: a digit means left, and for anything
  // else the list finds the alignment from the same character that also names the font. The
  // message starts at the eighth.
  const std::string alignment =
      (!fontChar.empty() && IsDigit(fontChar[0])) ? std::string("Left") : TranslateDisplayAlignment(fontChar, true);
  return "Slot: " + TranslateDisplaySlot(code.substr(0, 2), true) + ", Time Slice: " + TranslateDisplaySlice(at(3), true) +
         ", Effect: " + TranslateDisplayEffect(at(4), true) + ", Color: " + TranslateDisplayColor(at(5), true) +
         ", Timeout: " + TranslateDisplayTimeout(at(6), true) + ", Font: " + TranslateDisplayFont(fontChar, true) +
         ", Alignment: " + alignment + ", Message: " + (code.size() > 7 ? code.substr(7) : std::string());
}

}  // namespace orv

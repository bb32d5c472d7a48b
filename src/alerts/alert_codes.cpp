/*
 * Builds the short parameter string for a device's default alert, and takes queued e-mail and
 * siren texts apart again. BuildAlertCode picks a builder by device type and receiver type, then
 * appends the trimmed message for the kinds that carry one. The builders join their fields through
 * Padded, Digits and Char without separators, so a reader can find a field by its position alone.
 * The functions share no state and work only on their arguments.
 */
#include "alerts/alert_codes.h"

#include "core/vb.h"

namespace orv {

namespace {

std::string Digits(long long v) { return std::to_string(v); }

// Sign, then the magnitude in at least width digits ("000" writes -5 as -005).
std::string Padded(long long v, int width) {
  std::string d = std::to_string(v < 0 ? -v : v);
  // The size check keeps the unsigned subtraction from wrapping when the number is already wider
  // than width.
  if (static_cast<int>(d.size()) < width) d.insert(0, static_cast<size_t>(width) - d.size(), '0');
  return (v < 0 ? "-" : "") + d;
}

std::string Char(long long v) {
  if (v >= 10 && v <= 255) return std::string(1, static_cast<char>(static_cast<unsigned char>(v)));
  return Digits(v);
}

bool IsBlankByte(char c) { return c == ' ' || c == '\0'; }

}  // namespace

std::string TrimmedField(std::string_view field) {
  // The b < e tests let an all-blank field shrink to an empty string, which BuildAlertCode treats
  // as no message; blanks between words stay.
  size_t b = 0, e = field.size();
  while (b < e && IsBlankByte(field[b])) ++b;
  while (e > b && IsBlankByte(field[e - 1])) --e;
  return std::string(field.substr(b, e - b));
}

int ReceiverTypeValue(const DeviceRecord& device) {
  return static_cast<int>(vb::Val(device.ReceiverType.substr(0, 1)));
}

std::string BuildSpeakerToneCode(int alertType, int length, int level, int repeat, int delay) {
  return Digits(alertType) + Digits(length) + Digits(level) + Digits(delay) + Char(repeat);
}

std::string BuildSpeakerVoiceCode(int level, int messageNo) { return Padded(messageNo, 3) + Digits(level); }

std::string BuildContactCode(int action, int seconds, int channel) {
  std::string code;
  switch (action) {
    case 1: code = Padded(seconds, 4) + "1"; break;
    case 2: code = "00002"; break;
    case 3: code = "00003"; break;
    default: break;
  }
  // BuildAlertCode passes -1 to leave the channel off. Action 1 for 90 seconds on channel 2 gives
  // 009012.
  if (channel >= 0) code += Digits(channel);
  return code;
}

std::string BuildDisplayCode(int slot, int slice, int timeout, int colour, int effect, int font, int alignment,
                             bool clearSlot) {
  // Slot 4 cleared is 040. DescribeDisplayCode knows a cleared slot by this length of three, so
  // nothing may be added to it.
  if (clearSlot) return Padded(slot, 2) + "0";
  std::string code = Padded(slot, 2) + Digits(slice) + Char(effect) + Char(colour) + Digits(timeout);
  // One character carries both font and alignment: fonts 0 to 9 become A to J when centred and K
  // to T on the right. Slot 1, slice 2, effect 65, colour 1, timeout 3 and centred font 2 give
  // 012A13C.
  switch (alignment) {
    case 0: code += Digits(font); break;
    case 1: code += Char(65LL + font); break;
    case 2: code += Char(75LL + font); break;
    default: break;
  }
  return code;
}

std::string BuildSirenCode(int command, int action, int messageNo) {
  return Padded(command, 3) + Padded(action, 3) + Padded(messageNo, 3);
}

std::string EmailSubjectText(const DeviceRecord& device) {
  std::string subject = vb::FixedWidth(device.EmailSubject, 30);
  for (char& c : subject)
    if (c == '\0' || c == '\r' || c == '\n') c = ' ';
  return subject;
}

std::optional<SirenCode> ReadSirenCode(const std::string& text) {
  if (text.size() < 9) return std::nullopt;
  int values[3];
  for (int k = 0; k < 3; ++k) {
    int v = 0;
    for (int i = 0; i < 3; ++i) {
      const char c = text[static_cast<size_t>(k * 3 + i)];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    // Tested before the casts to uint8_t, which would turn 256 into 0. The text 020001005 reads as
    // command 20, action 1, message 5; characters after the ninth are ignored.
    if (v > 255) return std::nullopt;
    values[k] = v;
  }
  return SirenCode{static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]), static_cast<uint8_t>(values[2])};
}

EmailParts SplitEmailText(const std::string& text) {
  EmailParts p;
  const size_t at = text.find(kTextMarker);
  if (at == std::string::npos) {
    p.Body = text;
  } else {
    // Trimming removes the padding EmailSubjectText leaves on the subject. The body is not
    // trimmed, and a second marker stays in it.
    p.Subject = vb::Trim(text.substr(0, at));
    p.Body = text.substr(at + kTextMarker.size());
  }
  return p;
}

std::string BuildAlertCode(const DeviceRecord& d, bool omitText) {
  std::string code;
  bool messageFollows = false;
  const std::string& type = d.DeviceType;
  const int receiver = ReceiverTypeValue(d);
  const std::string message = TrimmedField(d.Message);

  if (type == "1") {  // Wireless Speaker
    switch (receiver) {
      case 1:
        code = BuildSpeakerToneCode(d.AlertParam1, d.AlertParam2, d.AlertParam3, d.AlertParam4, d.AlertParam5);
        break;
      case 2: code = BuildSpeakerVoiceCode(d.AlertParam3, d.AlertParam6); break;
      case 4: messageFollows = true; break;
      default: break;
    }
  } else if (type == "2") {  // Dry-Contact Closure
    code = BuildContactCode(d.AlertParam1, d.AlertParam2, -1);
  } else if (type == "3") {  // Controlled Device
    // The channel is appended here and not through the channel argument, so it is written even
    // when it is negative or the action gave no code.
    code = BuildContactCode(d.AlertParam1, d.AlertParam2, -1) + Digits(d.AlertParam3);
  } else if (type == "4") {  // Pager
    switch (receiver) {
      case 2:
      case 3:
      case 6: messageFollows = true; break;
      case 4: code = Padded(d.AlertParam1, 3); break;
      default: break;
    }
  } else if (type == "5") {  // Alphanumeric Display
    // The message is empty whenever clear is set, so the append at the end leaves the
    // three-character code intact.
    const bool clear = d.CustomizeAllowed == "N" && message.empty();
    code = BuildDisplayCode(d.AlertParam1, d.AlertParam2, d.AlertParam3, d.AlertParam4, d.AlertParam5,
                            d.AlertParam6, d.DisplayAlignment, clear);
    messageFollows = true;
  } else if (type == "6") {  // Email Notification
    code = EmailSubjectText(d) + std::string(kTextMarker);
    messageFollows = true;
  } else if (type == "7") {  // Audio Output
    if (receiver == 1) code = Padded(d.AlertParam1, 3);
    if (receiver == 3) messageFollows = true;
  } else if (type == "8") {  // Network Notification
    messageFollows = true;
  } else if (type == "9") {  // External Serial Device
    code = BuildSirenCode(d.AlertParam2, d.AlertParam3, d.AlertParam4);
  }

  // With omitText the code itself stays: an e-mail still gets its subject and marker, and other
  // text can follow them.
  if (messageFollows && !omitText) code += message;
  return code;
}

}  // namespace orv

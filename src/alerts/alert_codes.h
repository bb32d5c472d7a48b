// Alert codes: the short parameter string at the head of the text queued for a
// non-pager alert device (speaker tone or voice message, contact action and
// duration, display slot and effects, siren command, e-mail subject).
//
// Field rules: "digits" is the decimal value without leading zeros; "N digits"
// is the value with at least N digits (never cut, so a wide value shifts the
// later fields); "char" is the digit for 0..9 and the single character with
// that code for 10..255 (65 is "A"). A value no character can carry (negative
// or above 255) is written as its decimal digits, so that a damaged record
// gives a wrong code rather than a failed send. Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/device.h"

namespace orv {

// Ends a queued text that is plain message text, and separates the e-mail
// subject from its body.
inline constexpr std::string_view kTextMarker = "^_-_^";

// Width of a full display code and of a cleared-slot code.
inline constexpr size_t kDisplayCodeLength = 7;
inline constexpr size_t kClearedSlotCodeLength = 3;

// The code of a device's default alert, followed by its default message
// (trimmed) for the kinds that carry one, unless omitText is set.
std::string BuildAlertCode(const DeviceRecord& device, bool omitText);

// The subject of an Email Notification device as its messages carry it in
// front of the text marker: the record's 30 characters, trailing blanks kept,
// with a never-written byte (zero) and every CR and LF made a blank. A queue
// file holds one line, so a line break kept in the subject would end the
// message there and lose its text.
std::string EmailSubjectText(const DeviceRecord& device);

// Subject and body of a queued e-mail text, split at the first "^_-_^": the
// subject is the text before it without outer blanks, the body everything
// after it. A text without the marker has an empty subject and is all body.
struct EmailParts {
  std::string Subject;
  std::string Body;
};
EmailParts SplitEmailText(const std::string& text);

// alertType, length, level and delay as digits, then repeat as char.
std::string BuildSpeakerToneCode(int alertType, int length, int level, int repeat, int delay);
// messageNo in 3 digits, then level as digits.
std::string BuildSpeakerVoiceCode(int level, int messageNo);
// Action 1: seconds in 4 digits and "1"; 2: "00002"; 3: "00003"; any other
// action nothing; then the channel as digits when it is 0 or more.
std::string BuildContactCode(int action, int seconds, int channel);
// With clearSlot: slot in 2 digits and "0". Otherwise slot (2 digits), slice,
// effect (char), colour (char), timeout, then one character for font and
// alignment: Left the font digit, Center "A"+font, Right "K"+font, any other
// alignment nothing.
std::string BuildDisplayCode(int slot, int slice, int timeout, int colour, int effect, int font, int alignment,
                             bool clearSlot);
// command, action and messageNo in 3 digits each.
std::string BuildSirenCode(int command, int action, int messageNo);

// Command, action and message number of a queued siren code: three numbers
// of three digits, each 0..255. Nothing when the text is not of that form.
struct SirenCode {
  uint8_t command = 0;
  uint8_t action = 0;
  uint8_t message = 0;
};
std::optional<SirenCode> ReadSirenCode(const std::string& text);

// The message of a record field with leading and trailing blanks removed (a
// field never written holds zero bytes, which count as blanks).
std::string TrimmedField(std::string_view field);
// The numeric value of a receiver type character (blank or non-digit: 0).
int ReceiverTypeValue(const DeviceRecord& device);

}  // namespace orv

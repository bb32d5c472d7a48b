// A queued page as an operator reads it: what the System Monitor, the
// archive and the reports show of a page instead of the alert codes its
// queue file carries ("11111" is a tone alert, "006010" a contact closed for
// six seconds).
#pragma once

#include <string>

#include "records/device.h"

namespace orv {

// The page of a queued text for device, by its type and receiver type:
// - Wireless Speaker: the tone alert described (type, length, level, repeat,
//   delay), "Pre-Recorded Voice Message nnn", "User Recorded Voice Message"
//   or "Voice Message (Text to Speech): " and the spoken text;
// - Dry-Contact Closure and Controlled Device: the action and its duration;
// - Alphanumeric Display: slot, effects and the message;
// - Pager: "Tone Only Message", the voice message as for speakers, or the
//   message;
// - Email Notification: "Email Message - Subject: s, Message: m";
// - Audio Output: the voice message as for speakers;
// - External Serial Device: a siren command ("Command: ...") when the text
//   is one, else the text;
// - any other device, or a device that cannot be read: the message.
// text is the first line of the queue file (the marker "^_-_^" of a plain
// text may end it; a voice file has none); fileName the queue file's name:
// a voice file (kind VO or WA) names the text it speaks, and holds no text.
// The supervision and settings queries ("QS01".."QS11") stay as they are,
// and so does a text already in these words: reading a page twice changes
// nothing.
std::string DescribePage(const DeviceRecord& device, const std::string& text, const std::string& fileName);

// An e-mail page of a queued text (subject and body, the body without its
// marker): "Email Message - Subject: s, Message: m". What the e-mail output
// sends is this page, whatever the type of the device it was for.
std::string DescribeEmailPage(const std::string& text);

}  // namespace orv

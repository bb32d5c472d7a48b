// The recorded voice messages as alert settings offer them: message n is
// entry n - 1 of the voice message table and sounds from MsgVoice/nnn.WAV of
// the data folder (the name found without regard to letter case).
#pragma once

#include <string>

namespace orv {

// True when the recording of message number exists as a file; with
// requireActive the message must also be marked active ("Y"). A number outside
// the voice message table has no recording to offer: false.
bool IsVoiceMessageAvailable(int number, bool requireActive);

// The list text of one message: its three-digit number, " - " and its
// description, both at full width (3 and 25 characters). 0 gives "Not
// Defined". With requireAvailable the text is empty unless the message is
// active and recorded. The second argument has no effect (callers pass it set).
// A number outside the table names no message: "Not Defined", or an empty
// text when availability is required.
std::string GetVoiceMessageName(int number, bool flag = true, bool requireAvailable = false);

// The path of a message's recording as it would be spelt (folder and file
// found without regard to letter case when they exist).
std::string VoiceMessagePath(int number);

}  // namespace orv

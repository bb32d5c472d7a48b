// Alert settings in words: the default alert of a device (the device list's
// default-settings column) and the alert codes at the head of a page text
// (the encoder driver's event texts). Names come from the option lists; a
// code a list does not know gets the list's default name, and a code too
// short to read gives "N/A". Nothing here throws.
#pragma once

#include <string>

#include "records/device.h"

namespace orv {

std::string DescribeDeviceAlert(const DeviceRecord& device);
// Alert type (1 or 2 digits: 2 when the code is exactly 6 long), length,
// level, delay, repeat (a digit, or a letter read by its character code).
std::string DescribeSpeakerToneCode(const std::string& code);
// Seconds in 4 digits, then the action; a channel after it is not read.
std::string DescribeContactCode(const std::string& code);
// Slot, slice, effect, colour, timeout, font and alignment, then the message;
// a 3-character code is a cleared slot. Characters missing from a code of 4
// to 6 characters are named by their lists' defaults.
std::string DescribeDisplayCode(const std::string& code);

// "Command: " and the siren command's name, followed by the action's name for
// the Strobe command (20) or the message's name for the Message command (22).
std::string DescribeSirenCommand(int command, int action, int message);

// A number of seconds as "m Minutes & s Seconds" (minutes only when above 0),
// each number written plainly ("1.5" for a fraction).
std::string DescribeDuration(double seconds);

}  // namespace orv

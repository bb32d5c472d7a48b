// What kind of message a device can take. The predicates that take a device ID
// read the device's record from the device file on every call (GetDevice), so a
// device edited a moment ago is judged by its new record; a device that is not
// found (empty, non-numeric or out-of-range ID, deleted record, missing file)
// answers false. None of them keeps state.
#pragma once

#include <string>

#include "records/device.h"

namespace orv {

// True when a free text can be sent to the device as its message: pagers
// other than the recorded-voice kinds (4, 5), displays, e-mail and network
// notifications, text-to-speech speakers (4) and audio outputs (3).
bool DeviceAcceptsText(const std::string& deviceID);
// True when a free text needs the device's own code in front of it: displays
// (slot and effects) and e-mail notifications (subject).
bool DeviceNeedsFormatting(const std::string& deviceID);
// True for a Wireless Speaker of receiver type 3 (Live / User Recorded).
bool IsLiveSpeaker(const std::string& deviceID);
// True when both records have the same device type and receiver type
// characters (compared as they stand, not by value).
bool IsSameDeviceType(const DeviceRecord& a, const DeviceRecord& b);

// The same answers for a record already in hand.
bool RecordAcceptsText(const DeviceRecord& device);
bool RecordNeedsFormatting(const DeviceRecord& device);

}  // namespace orv

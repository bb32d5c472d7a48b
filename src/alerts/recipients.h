// The order in which the recipients of an alert are served, and the text each
// target of a queued message receives.
//
// An operator's send sorts the chosen devices into 19 kinds (by device type
// and, for speakers, pagers and audio outputs, by receiver type) and splits
// them into the devices the operator confirms one by one (CustomizeAllowed
// "Y") and the others, which are queued at once. The distributor sorts the
// members of a group the same way in an order of its own and merges the queued
// text with the alert codes of the addressed device and of each target.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "records/device.h"

namespace orv {

// Values are the positions in the operator order.
enum class RecipientKind {
  SpeakerToneBell = 1,
  ControlledDevice,
  DryContact,
  Display,
  PagerAlphanumeric,
  PagerNumeric,
  PagerToneOnly,
  EmailNotification,
  NetworkNotification,
  ExternalSerialDevice,
  SpeakerPreRecorded,
  AudioPreRecorded,
  PagerVoicePreRecorded,
  SpeakerTextToSpeech,
  AudioTextToSpeech,
  PagerVoiceTextToSpeech,
  SpeakerLiveUserRecorded,
  AudioUserRecorded,
  PagerVoiceUserRecorded,
};
inline constexpr int kRecipientKindCount = 19;

// The kind of a device: device type by its character, receiver type by its
// numeric value. None for another receiver type or device type.
std::optional<RecipientKind> RecipientKindOf(const DeviceRecord& device);

// The kinds in the operator's order and in the order of group members (tone
// speakers moved after the external serial devices).
const std::array<RecipientKind, kRecipientKindCount>& OperatorOrder();
const std::array<RecipientKind, kRecipientKindCount>& GroupOrder();

// The lists of an operator's send. Element 0 of each is a placeholder (the
// blank record of a new device file, not in use);
// entries start at 1, so size() - 1 is the number of entries.
extern std::vector<DeviceRecord> gSortedRecipients;
extern std::vector<DeviceRecord> gConfirmRecipients;
extern std::vector<DeviceRecord> gDirectRecipients;

// Erases the three lists to their placeholder.
void ClearRecipientLists();

// The lists of an operator's send, each with the placeholder at 0, and the
// devices of no kind (in no list), so that the caller can tell which devices
// were not alerted.
struct RecipientLists {
  std::vector<DeviceRecord> sorted{BlankDeviceRecord()};
  std::vector<DeviceRecord> confirm{BlankDeviceRecord()};
  std::vector<DeviceRecord> direct{BlankDeviceRecord()};
  std::vector<DeviceRecord> noKind;
};
// deviceIDs: element 0 is a placeholder; entries 1.. are device IDs as text,
// whose records devices holds (read for entries 1.., in that order: a press
// reads them inside its piece of folder work, and sorts them there). Builds
// the three lists in operator order, each kind in input order (IDs not found
// are skipped; an ID given twice is sorted twice). Touches no state: from any
// thread.
RecipientLists SortDevicesForSending(const std::vector<std::string>& deviceIDs, const DeviceLookup& devices);
// Makes lists the lists of the operator's send (on the window's thread).
void SetRecipientLists(RecipientLists lists);

// members: 0-based, every element is sorted (as GetGroupMembers gives them).
// all, confirmable and others are rebuilt with a blank placeholder at 0 and
// entries from 1, in group order; confirmable holds those whose
// CustomizeAllowed is exactly "Y", others the rest. Members of no kind go into
// none of them and are returned.
std::vector<DeviceRecord> SortDeviceRecordsForSending(const std::vector<DeviceRecord>& members,
                                                      std::vector<DeviceRecord>& all,
                                                      std::vector<DeviceRecord>& confirmable,
                                                      std::vector<DeviceRecord>& others);

// The text to write for target when text was queued for addressed. A text
// ending in the marker "^_-_^" is plain message text; any other text is the
// addressed device's own alert text or a system message. The capability
// checks read both devices again by the IDs in their PagerNo fields.
std::string MergeDeviceCodes(const DeviceRecord& addressed, const DeviceRecord& target, const std::string& text);

}  // namespace orv

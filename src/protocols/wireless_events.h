// Events of the wireless triggers: calls, cancels, low-battery and tamper
// warnings and supervision reports of pendants and transmitters, handed over
// by the receivers, the encoder driver and the event monitor once they have
// found the trigger. They keep the trigger's PendantState and queue the
// alerts its record asks for; repeats and elevation are the follow-up's.
#pragma once

#include <string>

namespace orv {

// Status bits of the FA and ES receivers (0: cancel).
enum WirelessStatusBits : int {
  kWirelessAlarm = 8,
  kWirelessBatteryLow = 4,
  kWirelessTamper = 2,
  kWirelessSupervision = 1,
};

// Event numbers of the Wireless receiver.
enum WirelessEventCode : int {
  kWirelessCancelEvent = 5,
  kWirelessManDown = 6,
  kWirelessSupervisionEvent = 10,
  kWirelessLowBatteryEvent = 11,
  kWirelessTamperEvent = 12,
  kWirelessUnknownEvent = 99,
};

// index: the trigger's index (trigger number - 1). keepTimes leaves the
// event and activity times of a cancel untouched (a cancel transmitter's
// cancel). Failures are logged (ID134, ID150) and drop the rest of the event.
void ProcessWirelessStatus(int index, int status, int defaultPriority, bool keepTimes, int receiverType,
                           double receiverID);
void ProcessWirelessButton(int index, int eventCode, int defaultPriority, bool keepTimes, int locatorNo,
                           int receiverType, double receiverID);

// "Receiver ID: n" for type 0, "Repeater ID: n" for type 1, else empty.
std::string GetReceiverLabel(int receiverType, double receiverID);

// Pieces shared with the Wireless receiver's short lines.
//
// The trimmed text of a record field (cut at its first zero byte).
std::string TriggerField(const std::string& field);
// " [locator text]" when the locator (1-based) is active; empty for 0, an
// inactive locator and one beyond the locator table (that one logged under tag).
std::string LocatorBracket(int locatorNo, const std::string& tag);
// The device field is a number and names a device in use (or 0000).
bool TriggerTargetValid(const std::string& deviceField);
// Queues one notice of the trigger to the device: the text, or the device's
// own default alert when the trigger uses device defaults. Returns the text
// queued (empty for device defaults).
std::string QueueTriggerNotice(int index, const std::string& deviceField, const std::string& text,
                               int defaultPriority);
// Ends the trigger's open call: the call closed, the times moved unless kept,
// inside the trigger's plan "Cancel - " + text + suffix to the cancel device
// (under ReportCancel unless toCancelDevice is forced) and to the elevation
// device when a notice went there, and the elevation flags cleared.
void CancelWirelessCall(int index, bool keepTimes, int defaultPriority, const std::string& suffix,
                        bool alwaysToCancelDevice);

}  // namespace orv

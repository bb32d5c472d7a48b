// Events of the wireless triggers: calls, cancels, low-battery and tamper
// warnings and supervision reports of pendants and transmitters, handed over
// by the receivers, the encoder driver and the event monitor once they have
// found the trigger. They keep the trigger's PendantState and queue the
// alerts its record asks for; repeats and elevation are the follow-up's.
#pragma once

#include <functional>
#include <string>

#include "queue/queue_message.h"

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
// While one lives (they nest), the pages of the triggers queued through
// QueueTriggerPage are collected, and when the outermost ends they are
// written as one group (QueueAlerts): a pass over the points or an event that
// queues several pages costs one flush of the disk, not one per page, and no
// page is in the queue under its name before its bytes are on disk. Each
// page's result is then acted on in the order the pages were queued.
class TriggerPageGroup {
 public:
  TriggerPageGroup();
  ~TriggerPageGroup();
  TriggerPageGroup(const TriggerPageGroup&) = delete;
  TriggerPageGroup& operator=(const TriggerPageGroup&) = delete;
};
// Queues the page, at once or with the open group. A page the queue refuses is
// logged under tag with outcome (what the trigger does about it); settle, when
// given, then learns whether the page was queued. A settle step that fails is
// logged under tag.
void QueueTriggerPage(QueueMessage message, const char* tag, std::string outcome,
                      std::function<void(bool queued)> settle = {});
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

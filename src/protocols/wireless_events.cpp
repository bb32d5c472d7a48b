/*
 * Carries out what a wireless event means for one trigger: it opens or closes the call, stamps the
 * times and queues the notices the trigger's record asks for. ProcessWirelessStatus takes a set of
 * bits and may do several things at once, while ProcessWirelessButton takes a single event number;
 * both end in the same helpers for calls, cancels and warnings. The notices go through
 * QueueTriggerNotice, which settles text, source and priority. The state kept in gPendantStates
 * changes even when no notice may go out, and it is looked up again after queuing because the
 * table can be re-created meanwhile.
 */
#include "protocols/wireless_events.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "core/installation.h"
#include "core/log.h"
#include "core/vb.h"
#include "protocols/trigger_pages.h"
#include "protocols/trigger_state.h"
#include "queue/plans.h"
#include "queue/queue_message.h"
#include "records/device.h"
#include "records/tables.h"

namespace orv {

namespace {

const char* const kStatusTag = "ID134";
const char* const kButtonTag = "ID150";

// Raises error 9 (subscript out of range) for an index beyond the configured maximum or the loaded
// table. The reference holds only as long as the table is not re-created.
const WirelessTriggerRecord& Trigger(int index) {
  if (index < 0 || index >= gMaxWirelessMessages || static_cast<size_t>(index) >= gWirelessMessages.size())
    vb::Raise(9);
  return gWirelessMessages[static_cast<size_t>(index)];
}

// The trigger's state, looked up afresh after every yield (a start of the
// devices may re-create the table meanwhile).
PendantState& State(int index) {
  if (index < 0 || static_cast<size_t>(index) >= gPendantStates.size()) vb::Raise(9);
  return gPendantStates[static_cast<size_t>(index)];
}

// Any value but 0 counts as set, so VB's True (-1) does too.
bool Flag(int16_t v) { return v != 0; }

// The call gate: active and inside the activation plan now.
bool CallGate(int index) { return IsWirelessActive(index); }

// An ID of 0, which the FA handler passes, adds nothing to the text.
std::string ReceiverBracket(int receiverType, double receiverID) {
  if (!(receiverID > 0)) return "";
  return " [" + GetReceiverLabel(receiverType, receiverID) + "]";
}

std::string TriggerText(int index) { return TriggerField(Trigger(index).Message); }

// Section 1 of a status and the calls of the button events.
void RaiseCall(int index, int defaultPriority, const std::string& suffix) {
  {
    PendantState& s = State(index);
    const TriggerStamp now = StampNow();
    // Only the event that opens the call sets AlarmTime; a further alarm during an open call keeps
    // the first time and moves the other three.
    if (!s.AlarmActive) s.AlarmTime = now;
    s.AlarmActive = true;
    s.LastEventTime = now;
    s.LastAlertTime = now;
    s.LastActivityTime = now;
  }
  const WirelessTriggerRecord& t = Trigger(index);
  // The call is already open at this point: outside the plan, or without a usable pager, it stays
  // open and just sends no page.
  if (!CallGate(index) || !TriggerTargetValid(t.PagerNo)) return;
  const std::string text = TriggerText(index) + suffix;
  const std::string queued = QueueTriggerNotice(index, t.PagerNo, text, defaultPriority);
  // The state is fetched anew because queuing may have yielded. The text is empty when the trigger
  // uses device defaults.
  State(index).AlarmText = queued;
}

// Sections 3 and 4: the warning of a low battery or a tamper.
void Warn(int index, const std::string& lead, int defaultPriority, int receiverType, double receiverID) {
  const WirelessTriggerRecord& t = Trigger(index);
  // Warnings check the Active field but not the activation plan, so they go out at hours when a
  // call would not be paged. Tamper warnings share the low-battery switch and device.
  if (t.Active != "Y" || !Flag(t.ReportLowBattery) || !TriggerTargetValid(t.LowBatteryDevice)) return;
  std::string text = lead + TriggerField(t.DeviceNo);
  const std::string description = TriggerField(t.Description);
  if (!description.empty()) text += " - " + description;
  // Either way the text ends in a full stop: device 12 described as "Room 4", with no receiver ID,
  // gives "Low Battery - Wireless Device 12 - Room 4."
  text += receiverID > 0 ? " [" + GetReceiverLabel(receiverType, receiverID) + "]." : std::string(".");
  QueueTriggerNotice(index, t.LowBatteryDevice, text, defaultPriority);
}

// Moving LastEventTime starts the ignore time again; the activity time follows only when the
// trigger's record says such reports count as activity.
void StampStatusReport(int index) {
  PendantState& s = State(index);
  s.LastEventTime = StampNow();
  if (Flag(Trigger(index).ResetNoActivityBySecondary)) s.LastActivityTime = s.LastEventTime;
}

// Unlike StampStatusReport, this leaves LastEventTime alone.
void StampActivityBySecondary(int index) {
  if (Flag(Trigger(index).ResetNoActivityBySecondary)) State(index).LastActivityTime = StampNow();
}

}  // namespace

// The cut comes before the trim, so blanks in front of the zero byte are removed as well.
std::string TriggerField(const std::string& field) {
  const size_t nul = field.find('\0');
  return vb::Trim(nul == std::string::npos ? field : field.substr(0, nul));
}

std::string GetReceiverLabel(int receiverType, double receiverID) {
  const std::string number = vb::NumberText(receiverID);
  if (receiverType == 0) return "Receiver ID: " + number;
  if (receiverType == 1) return "Repeater ID: " + number;
  return "";
}

std::string LocatorBracket(int locatorNo, const std::string& tag) {
  if (locatorNo < 1) return "";
  const size_t i = static_cast<size_t>(locatorNo - 1);
  // The locator table is held to the same configured maximum as the triggers, and both limits are
  // tested before the entry is read.
  if (locatorNo > gMaxWirelessMessages || i >= gWirelessLocators.size()) {
    LogError("Locator " + std::to_string(locatorNo) + " lies beyond the locator table of " +
                 std::to_string(gMaxWirelessMessages) + " entries; the alert goes out without its location.",
             tag, false);
    return "";
  }
  const WirelessLocatorRecord& l = gWirelessLocators[i];
  if (l.Active != "Y") return "";
  return " [" + TriggerField(l.Message) + "]";
}

bool TriggerTargetValid(const std::string& deviceField) {
  const std::string id = TriggerField(deviceField);
  // A blank field is no number and so names no device; the lookup is skipped.
  if (!vb::IsNumeric(id)) return false;
  std::vector<DeviceRecord> devices;
  return GetDevice(devices, id, false);
}

std::string QueueTriggerNotice(int index, const std::string& deviceField, const std::string& text,
                               int defaultPriority) {
  const WirelessTriggerRecord& t = Trigger(index);
  QueueMessage m;
  m.DeviceID = TriggerField(deviceField);
  m.UseDeviceMessage = t.UseDeviceDefaults == "Y";
  // With device defaults the text stays empty here, and so does the returned value.
  if (!m.UseDeviceMessage) m.Text = text;
  // Device number "7" gives the source "PW007".
  m.Source = "PW" + vb::ZeroPad(static_cast<long long>(vb::Val(TriggerField(t.DeviceNo))), 3);
  // A trigger's own priority wins over the port's; 0 means it has none. A value outside a byte
  // raises error 6 (overflow) before anything is queued.
  const int priority = t.Priority != 0 ? t.Priority : defaultPriority;
  if (priority < 0 || priority > 255) vb::Raise(6);  // the priority is a byte
  m.Priority = priority;
  // Copied first, because the message is moved away by the next call.
  const std::string queued = m.Text;
  QueueTriggerPage(std::move(m), "ID129", "not sent");
  return queued;
}

void CancelWirelessCall(int index, bool keepTimes, int defaultPriority, const std::string& suffix,
                        bool alwaysToCancelDevice) {
  // The notices to the cancel and the elevation device go out together.
  TriggerPageGroup pages;
  {
    PendantState& s = State(index);
    // The call is closed before the plan is checked, so a cancel outside the plan still ends it,
    // silently.
    s.AlarmActive = false;
    if (!keepTimes) {
      s.LastEventTime = StampNow();
      s.LastActivityTime = s.LastEventTime;
    }
  }
  if (CallGate(index)) {
    const std::string text = "Cancel - " + TriggerText(index) + suffix;
    const WirelessTriggerRecord& t = Trigger(index);
    if ((alwaysToCancelDevice || Flag(t.ReportCancel)) && TriggerTargetValid(t.CancelDevice))
      QueueTriggerNotice(index, t.CancelDevice, text, defaultPriority);
    // The record is looked up again, since queuing the first notice may have yielded.
    const WirelessTriggerRecord& again = Trigger(index);
    if (Flag(again.ElevateCalls) && State(index).ElevationSent && TriggerTargetValid(again.ElevationDevice))
      QueueTriggerNotice(index, again.ElevationDevice, text, defaultPriority);
  }
  // Cleared only now, because the elevation notice above depends on ElevationSent; they are
  // cleared even when the gate kept both notices back.
  PendantState& s = State(index);
  s.Elevated = false;
  s.ElevationSent = false;
}

void ProcessWirelessStatus(int index, int status, int defaultPriority, bool keepTimes, int receiverType,
                           double receiverID) {
  LoggedStep(kStatusTag, [&] {
    TriggerPageGroup pages;
    // These two lookups only check the index, so a bad one fails before any state changes.
    Trigger(index);
    State(index);
    const bool supervision = (status & kWirelessSupervision) != 0;
    const std::string receiver = ReceiverBracket(receiverType, receiverID);
    if ((status & kWirelessAlarm) && !supervision) RaiseCall(index, defaultPriority, receiver);
    // Only an exact 0 cancels. Status 12 opens a call and warns of the battery, while status 9
    // contains supervision, which holds back the call and leaves just the time stamp.
    if (status == 0) CancelWirelessCall(index, keepTimes, defaultPriority, receiver, false);
    if ((status & kWirelessBatteryLow) && !supervision) {
      StampStatusReport(index);
      Warn(index, "Low Battery - Wireless Device ", defaultPriority, receiverType, receiverID);
    }
    if ((status & kWirelessTamper) && !supervision) {
      StampStatusReport(index);
      Warn(index, "Tamper Warning - Wireless Device ", defaultPriority, receiverType, receiverID);
    }
    if (supervision) StampStatusReport(index);
  });
}

// One event number leads to one action, and a number without a case, such as 99, changes nothing.
// Locator text goes into calls and cancels but not into warnings.
void ProcessWirelessButton(int index, int eventCode, int defaultPriority, bool keepTimes, int locatorNo,
                           int receiverType, double receiverID) {
  LoggedStep(kButtonTag, [&] {
    TriggerPageGroup pages;
    Trigger(index);
    State(index);
    switch (eventCode) {
      case 1:
      case 2:
      case 3:
      case 4:
      case kWirelessManDown:
        RaiseCall(index, defaultPriority,
                  LocatorBracket(locatorNo, kButtonTag) + ReceiverBracket(receiverType, receiverID));
        break;
      case kWirelessCancelEvent:
        CancelWirelessCall(index, keepTimes, defaultPriority,
                           LocatorBracket(locatorNo, kButtonTag) + ReceiverBracket(receiverType, receiverID), false);
        break;
      case kWirelessLowBatteryEvent:
        StampActivityBySecondary(index);
        Warn(index, "Low Battery - Wireless Device ", defaultPriority, receiverType, receiverID);
        break;
      case kWirelessTamperEvent:
        StampActivityBySecondary(index);
        Warn(index, "Tamper Warning - Wireless Device ", defaultPriority, receiverType, receiverID);
        break;
      case kWirelessSupervisionEvent:
        StampActivityBySecondary(index);
        break;
      default:
        break;
    }
  });
}

}  // namespace orv

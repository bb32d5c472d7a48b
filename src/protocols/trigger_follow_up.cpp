#include "protocols/trigger_follow_up.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <tuple>
#include <utility>

#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "monitor/activity.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "protocols/trigger_pages.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_events.h"
#include "queue/plans.h"
#include "queue/queue_message.h"
#include "records/device.h"
#include "records/tables.h"

namespace orv {

namespace {

const char* const kAlarmTag = "ID130";
const char* const kWirelessTag = "ID129";

// Ports already reported for inputs beyond the point table, by port, first
// point and count, so a port is reported once and again after a change.
std::set<std::tuple<int, int, int>>& ReportedPorts() {
  static std::set<std::tuple<int, int, int>> ports;
  return ports;
}

const StateReset kTriggerFollowUpReset([] { ReportedPorts().clear(); });

bool Flag(int16_t v) { return v != 0; }

int WirelessSlots() {
  return static_cast<int>(std::min({gWirelessMessages.size(), gPendantStates.size(),
                                    static_cast<size_t>(std::max(gMaxWirelessMessages, 0))}));
}

int AlarmSlots() {
  return static_cast<int>(std::min({gAlarmPoints.size(), gAlarmPointStates.size(),
                                    static_cast<size_t>(std::max(gMaxAlarmPoints, 0))}));
}

PendantState& Pendant(int i) {
  if (i < 0 || static_cast<size_t>(i) >= gPendantStates.size()) vb::Raise(9);
  return gPendantStates[static_cast<size_t>(i)];
}

AlarmPointState& Point(int i) {
  if (i < 0 || static_cast<size_t>(i) >= gAlarmPointStates.size()) vb::Raise(9);
  return gAlarmPointStates[static_cast<size_t>(i)];
}

const WirelessTriggerRecord& Trigger(int i) {
  if (i < 0 || static_cast<size_t>(i) >= gWirelessMessages.size()) vb::Raise(9);
  return gWirelessMessages[static_cast<size_t>(i)];
}

const AlarmPointRecord& AlarmRecord(int i) {
  if (i < 0 || static_cast<size_t>(i) >= gAlarmPoints.size()) vb::Raise(9);
  return gAlarmPoints[static_cast<size_t>(i)];
}

// A follow-up target: a number above 0 that names a device in use.
bool FoundTarget(const std::string& field) {
  const std::string id = TriggerField(field);
  if (!(vb::Val(id) > 0)) return false;
  std::vector<DeviceRecord> devices;
  return GetDevice(devices, id, false);
}

bool NumberAboveZero(const std::string& field) { return vb::Val(TriggerField(field)) > 0; }

// What a follow-up does about a page the queue refused.
constexpr const char* kRetried = "retried at the next pass";
constexpr const char* kNotSent = "not sent";

// The pages of a pass go out as one group when the pass ends (the pass holds
// a TriggerPageGroup); settle then learns each page's result.
using Settle = std::function<void(QueueOutcome)>;

void Queue(const std::string& deviceField, const std::string& text, bool useDefaults, const std::string& source,
           int priority, const char* tag, const char* outcome, Settle settle) {
  QueueMessage m;
  m.DeviceID = TriggerField(deviceField);
  m.UseDeviceMessage = useDefaults;
  if (!useDefaults) m.Text = text;
  m.Source = source;
  m.Priority = priority;
  QueueTriggerPage(std::move(m), tag, outcome, std::move(settle));
}

void QueueFromTrigger(int i, const std::string& deviceField, const std::string& text, const char* outcome,
                      Settle settle = {}) {
  const WirelessTriggerRecord& t = Trigger(i);
  Queue(deviceField, text, t.UseDeviceDefaults == "Y",
        "PW" + vb::ZeroPad(static_cast<long long>(vb::Val(TriggerField(t.DeviceNo))), 3), t.Priority, kWirelessTag,
        outcome, std::move(settle));
}

void QueueFromPoint(int i, const std::string& deviceField, const std::string& text, const char* outcome,
                    Settle settle = {}) {
  const AlarmPointRecord& a = AlarmRecord(i);
  Queue(deviceField, text, a.UseDeviceDefaults == "Y",
        "PA" + vb::ZeroPad(static_cast<long long>(vb::Val(TriggerField(a.AlarmNo))), 3), a.Priority, kAlarmTag,
        outcome, std::move(settle));
}

bool PlanOf(const WirelessTriggerRecord& t) { return IsPlanActive(t.ActivationPlan, t.ActiveDays, t.FromHour, t.ToHour); }
bool PlanOf(const AlarmPointRecord& a) { return IsPlanActive(a.ActivationPlan, a.ActiveDays, a.FromHour, a.ToHour); }

// Step 2 of a wireless trigger: elevation and repeat of an open call.
void FollowCall(int i) {
  if (!Pendant(i).AlarmActive) return;
  const WirelessTriggerRecord& t = Trigger(i);
  PendantState& s = Pendant(i);
  if (Flag(t.ElevateCalls) && !s.Elevated && MinutesSince(s.AlarmTime) >= t.ElevationTimeout) s.Elevated = true;
  bool due = false;
  if (t.RepeatTime > 0) due = SecondsSince(s.LastAlertTime) > static_cast<long long>(t.RepeatTime) * 60;
  else if (t.RepeatTime == 0) due = s.Elevated && !s.ElevationSent;
  if (!due) return;
  const bool elevated = s.Elevated;
  const std::string target = elevated ? t.ElevationDevice : t.PagerNo;
  const bool elevationSentBefore = s.ElevationSent;
  const auto lastAlertBefore = s.LastAlertTime;
  const TriggerStamp sent = StampNow();
  if (elevated) s.ElevationSent = true;
  s.LastAlertTime = sent;
  if (!PlanOf(t) || !FoundTarget(target)) return;
  const std::string text = Pendant(i).AlarmText + " (" + (elevated ? "Elevated - " : "") + "repeat from " +
                           QuoteTime(Pendant(i).AlarmTime) + ").";
  QueueFromTrigger(i, target, text, kRetried, [i, elevationSentBefore, lastAlertBefore, sent](QueueOutcome outcome) {
    // Still due: the next pass tries again, unless the call was closed or
    // raised again meanwhile; one that may still be queued is not sent again.
    PendantState& p = Pendant(i);
    if (outcome != QueueOutcome::kNotQueued || !p.AlarmActive || !SameStamp(p.LastAlertTime, sent)) return;
    p.ElevationSent = elevationSentBefore;
    p.LastAlertTime = lastAlertBefore;
  });
}

// Step 3 of a wireless trigger: the no-activity warning.
void WatchTrigger(int i) {
  const WirelessTriggerRecord& t = Trigger(i);
  if (!Flag(t.Supervised)) return;
  if (!(SecondsSince(Pendant(i).LastActivityTime) > static_cast<long long>(t.NoActivityTimeout) * 60)) return;
  if (PlanOf(t) && FoundTarget(t.NoActivityDevice)) {
    std::string text = "No activity from wireless device " + TriggerField(t.DeviceNo);
    const std::string description = TriggerField(t.Description);
    if (!description.empty()) text += " (" + description + ")";
    text += " since " + QuoteTime(Pendant(i).LastActivityTime) + ".";
    // Refused, the warning is still due: the next pass tries again. Queued,
    // the clock starts again, unless an activity moved it meanwhile.
    QueueFromTrigger(i, t.NoActivityDevice, text, kRetried,
                     [i, before = Pendant(i).LastActivityTime, now = StampNow()](QueueOutcome outcome) {
                       PendantState& p = Pendant(i);
                       if (outcome != QueueOutcome::kNotQueued && SameStamp(p.LastActivityTime, before)) p.LastActivityTime = now;
                     });
    return;
  }
  Pendant(i).LastActivityTime = StampNow();
}

void CopyInputs(const std::vector<AlarmInputPort>& ports) {
  for (const AlarmInputPort& p : ports) {
    if (!p.present) continue;
    bool beyond = false;
    for (int k = 1; k <= p.count; ++k) {
      const int point = p.start + k - 1;
      if (point < 1 || static_cast<size_t>(point) > gAlarmPointStates.size() || point > gMaxAlarmPoints) {
        beyond = true;
        continue;
      }
      const char c = static_cast<size_t>(k) <= p.states.size() ? p.states[static_cast<size_t>(k) - 1] : '0';
      gAlarmPointStates[static_cast<size_t>(point) - 1].InputState = c == '1';
    }
    if (beyond && ReportedPorts().insert({p.portIndex, p.start, p.count}).second)
      LogError("Alarm inputs of serial port " + std::to_string(p.portIndex + 1) + " (points " +
                   std::to_string(p.start) + " to " + std::to_string(p.start + p.count - 1) +
                   ") lie beyond the alarm point table of " + std::to_string(gMaxAlarmPoints) +
                   " entries; those inputs are not monitored.",
               kAlarmTag, false);
  }
}

void ReportInputChange(int i, bool on) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventStatus;
  e.Source = vb::FixedWidth("54", 10);
  e.SourceID = static_cast<int32_t>(vb::Val(TriggerField(AlarmRecord(i).AlarmNo)));
  e.DeviceNo = 0;
  e.Message = vb::FixedWidth(on ? "1" : "0", static_cast<size_t>(kEventMessageWidth));
  e.MessageLength = kEventMessageWidth;
  ReportEventToMonitors(e);
  ArchiveEvent(e, false, "");
}

// Step 1 of a point: an input change. True when there was one.
bool FollowChange(int i) {
  AlarmPointState& s = Point(i);
  if (s.InputState == s.PreviousInput) return false;
  const bool on = s.InputState;
  s.PreviousInput = on;
  s.AlarmTime = StampNow();
  s.LastActivityTime = s.AlarmTime;
  // The repeat clock starts at the alarm, as a wireless call's does.
  if (on) s.LastAlertTime = s.AlarmTime;
  ReportInputChange(i, on);
  const AlarmPointRecord& a = AlarmRecord(i);
  if (a.Active != "Y") return true;
  const std::string message = TriggerField(a.Message);
  if (!on) {
    if (PlanOf(a) && Flag(a.ReportCancel)) {
      const std::string text = "Cancel - " + message;
      if (TriggerTargetValid(a.CancelDevice)) QueueFromPoint(i, a.CancelDevice, text, kNotSent);
      const AlarmPointRecord& again = AlarmRecord(i);
      if (Flag(again.ElevateCalls) && Point(i).ElevationSent && TriggerTargetValid(again.ElevationDevice))
        QueueFromPoint(i, again.ElevationDevice, text, kNotSent);
    }
    Point(i).Elevated = false;
    Point(i).ElevationSent = false;
  } else if (PlanOf(a) && NumberAboveZero(a.PagerNo)) {
    QueueFromPoint(i, a.PagerNo, message, "not sent; the point's repeats and elevation follow as set");
  }
  return true;
}

// Step 2 of a point: elevation and repeat while the alarm stays on.
void FollowAlarm(int i) {
  const AlarmPointRecord& a = AlarmRecord(i);
  if (a.Active != "Y" || !Point(i).InputState) return;
  AlarmPointState& s = Point(i);
  if (Flag(a.ElevateCalls) && !s.Elevated && MinutesSince(s.AlarmTime) >= a.ElevationTimeout) s.Elevated = true;
  const long long repeat = static_cast<long long>(vb::Val(TriggerField(a.RepeatTime)));
  const bool elevationSentBefore = s.ElevationSent;
  const auto lastAlertBefore = s.LastAlertTime;
  bool due = false;
  if (repeat > 0) {
    due = SecondsSince(s.LastAlertTime) > repeat * 60;
    if (due) s.LastAlertTime = StampNow();
  } else if (repeat == 0) {
    due = s.Elevated && !s.ElevationSent;
  }
  if (!due || !PlanOf(a)) return;
  const bool elevated = s.Elevated;
  const std::string target = elevated ? a.ElevationDevice : a.PagerNo;
  if (elevated) s.ElevationSent = true;
  if (!NumberAboveZero(target)) return;
  // A device that is not in the device file is not asked for again.
  const bool retry = FoundTarget(target);
  Settle settle;
  if (retry)
    settle = [i, elevationSentBefore, lastAlertBefore, sent = s.LastAlertTime](QueueOutcome outcome) {
      // Still due: the next pass tries again, unless the points were started
      // afresh meanwhile; one that may still be queued is not sent again.
      AlarmPointState& p = Point(i);
      if (outcome != QueueOutcome::kNotQueued || !p.InputState || !SameStamp(p.LastAlertTime, sent)) return;
      p.ElevationSent = elevationSentBefore;
      p.LastAlertTime = lastAlertBefore;
    };
  QueueFromPoint(i, target,
                 TriggerField(a.Message) + " (" + (elevated ? "Elevated - " : "") + "repeat from " +
                     QuoteTime(s.AlarmTime) + ").",
                 retry ? kRetried : "not sent; the device is not in the device file", std::move(settle));
}

// Step 3 of a point: the no-activity warning.
void WatchPoint(int i) {
  const AlarmPointRecord& a = AlarmRecord(i);
  if (a.Active != "Y" || !Flag(a.ReportNoActivity)) return;
  if (!(SecondsSince(Point(i).LastActivityTime) > static_cast<long long>(a.NoActivityTimeout) * 60)) return;
  if (PlanOf(a) && FoundTarget(a.NoActivityDevice)) {
    std::string text = "No activity from alarm point " + TriggerField(a.AlarmNo);
    const std::string description = TriggerField(a.Description);
    if (!description.empty()) text += " (" + description + ")";
    text += " since " + QuoteTime(Point(i).LastActivityTime) + ".";
    // Refused, the warning is still due: the next pass tries again. Queued,
    // the clock starts again, unless an input change moved it meanwhile.
    QueueFromPoint(i, a.NoActivityDevice, text, kRetried,
                   [i, before = Point(i).LastActivityTime, now = StampNow()](QueueOutcome outcome) {
                     AlarmPointState& p = Point(i);
                     if (outcome != QueueOutcome::kNotQueued && SameStamp(p.LastActivityTime, before)) p.LastActivityTime = now;
                   });
    return;
  }
  Point(i).LastActivityTime = StampNow();
}

}  // namespace

void CheckAlarmPoints() { CheckAlarmPoints(AlarmInputPorts()); }

void CheckAlarmPoints(const std::vector<AlarmInputPort>& ports) {
  // The events of one pass over the points are relayed together, and its
  // pages are queued together.
  ActivityBurst burst;
  TriggerPageGroup pages;
  LoggedStep(kAlarmTag, [&] { CopyInputs(ports); });
  for (int i = 0; i < AlarmSlots(); ++i) {
    bool changed = false;
    LoggedStep(kAlarmTag, [&] { changed = FollowChange(i); });
    if (!changed && i < AlarmSlots()) LoggedStep(kAlarmTag, [&] { FollowAlarm(i); });
    if (i < AlarmSlots()) LoggedStep(kAlarmTag, [&] { WatchPoint(i); });
    runtime().pumpEvents();
  }
}

void CheckWirelessDevices() {
  ActivityBurst burst;
  TriggerPageGroup pages;
  for (int i = 0; i < WirelessSlots(); ++i) {
    bool active = false;
    LoggedStep(kWirelessTag, [&] { active = Trigger(i).Active == "Y"; });
    if (active) {
      LoggedStep(kWirelessTag, [&] { FollowCall(i); });
      if (i < WirelessSlots()) LoggedStep(kWirelessTag, [&] { WatchTrigger(i); });
    }
    runtime().pumpEvents();
  }
}

}  // namespace orv

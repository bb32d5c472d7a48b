/*
 * Keeps one table of pendant states and one of alarm point states, and the stamps their clocks are
 * counted from. The create functions fill the tables, and until then they are empty and writes by
 * index do nothing. Other code changes entries through small functions that look the entry up
 * first; the event monitor comes in through a hook that forwards to the same functions.
 */
#include "protocols/trigger_state.h"

#include <chrono>

#include "core/globals.h"
#include "core/startup.h"
#include "core/installation.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "monitor/event_report.h"
#include "protocols/wireless_events.h"

namespace orv {

std::vector<PendantState> gPendantStates;
std::vector<AlarmPointState> gAlarmPointStates;

namespace {

using std::chrono::floor;
using std::chrono::minutes;
using std::chrono::seconds;

// The wall time the stamp has reached by now, by the monotonic clock.
TimePoint WallReached(const TriggerStamp& s) {
  // The current wall clock is not read here: only the monotonic time passed is added to the
  // stamp's own wall time, so setting the clock changes no interval.
  return s.wall + std::chrono::duration_cast<Clock::duration>(runtime().steadyNow() - s.steady);
}

PendantState* Pendant(int index) {
  // The sign is tested before the cast, which would turn a negative index into a huge one. The
  // pointer returned holds only until the table is filled or cleared again.
  if (index < 0 || static_cast<size_t>(index) >= gPendantStates.size()) return nullptr;
  return &gPendantStates[static_cast<size_t>(index)];
}

AlarmPointState* Point(int index) {
  if (index < 0 || static_cast<size_t>(index) >= gAlarmPointStates.size()) return nullptr;
  return &gAlarmPointStates[static_cast<size_t>(index)];
}

}  // namespace

TriggerStamp StampNow() {
  // Counting starts at 1, so a stamp never set, with reading 0, matches none taken here.
  static uint64_t readings = 0;
  return {runtime().now(), runtime().steadyNow(), ++readings};
}

// The times are compared too, because a copy of a stamp that was moved afterwards still carries
// the same reading number, as in CreatePendantStates.
bool SameStamp(const TriggerStamp& a, const TriggerStamp& b) {
  return a.reading == b.reading && a.wall == b.wall && a.steady == b.steady;
}

// Both clocks move by the same amount, so the wall time reached still comes out as now. A stamp in
// the future gives negative intervals until its time comes.
TriggerStamp StampFromNow(long long secs) {
  TriggerStamp s = StampNow();
  s.wall += seconds(secs);
  s.steady += seconds(secs);
  return s;
}

// An event reported for 10:00:00 and stamped at 10:00:30 gets a monotonic time 30 seconds back, so
// SecondsSince returns 30 at once.
TriggerStamp StampAtOleDate(double when) {
  TriggerStamp s = StampNow();
  const TimePoint wall = vb::FromOleDateLocal(when);
  s.steady -= std::chrono::duration_cast<SteadyClock::duration>(s.wall - wall);
  s.wall = wall;
  return s;
}

// Both ends are cut to whole seconds before subtracting: a stamp at 10:00:00.9 is one second old
// 0.2 seconds later.
long long SecondsSince(const TriggerStamp& s) {
  return (floor<seconds>(WallReached(s)) - floor<seconds>(s.wall)).count();
}

long long MinutesSince(const TriggerStamp& s) {
  return (floor<minutes>(WallReached(s)) - floor<minutes>(s.wall)).count();
}

std::string QuoteTime(const TriggerStamp& s) { return vb::NowText(s.wall); }

// With WirelessIgnoreTime at 30, SecondsSince starts at 30 for LastEventTime and at 0 for the
// other stamps. A maximum of zero or less leaves the table empty.
void CreatePendantStates() {
  const TriggerStamp now = StampNow();
  TriggerStamp back = now;
  back.wall -= seconds(gSystemSettings.WirelessIgnoreTime);
  back.steady -= seconds(gSystemSettings.WirelessIgnoreTime);
  PendantState fresh;
  fresh.LastEventTime = back;
  fresh.LastAlertTime = now;
  fresh.LastActivityTime = now;
  fresh.AlarmTime = now;
  gPendantStates.assign(static_cast<size_t>(std::max(gMaxWirelessMessages, 0)), fresh);
}

void CreateAlarmPointStates() {
  const TriggerStamp now = StampNow();
  AlarmPointState fresh;
  fresh.AlarmTime = now;
  fresh.LastAlertTime = now;
  fresh.LastActivityTime = now;
  gAlarmPointStates.assign(static_cast<size_t>(std::max(gMaxAlarmPoints, 0)), fresh);
}

// AlarmTime is stamped only when the call goes from closed to open. An alarm repeated during an
// open call leaves it alone, so the elevation clock runs on.
void SetPendantAlarm(int index, bool on) {
  PendantState* p = Pendant(index);
  if (!p) return;
  if (on && !p->AlarmActive) p->AlarmTime = StampNow();
  p->AlarmActive = on;
}

void SetPendantLastEvent(int index, double when) {
  if (PendantState* p = Pendant(index)) p->LastEventTime = StampAtOleDate(when);
}

void ClearPendantPanelFlags(int index) {
  if (PendantState* p = Pendant(index)) p->AlertConfirmed = p->EventClosed = p->AlarmAnnounced = false;
}

void ClearAlarmPointPanelFlags(int index) {
  if (AlarmPointState* p = Point(index)) p->AlertConfirmed = p->EventClosed = p->AlarmAnnounced = false;
}

void ConfirmPendantAlert(int index) {
  if (PendantState* p = Pendant(index)) p->AlertConfirmed = true;
}

// Closing the event also confirms the alert, so a closed event is not left unconfirmed.
void ClosePendantEvent(int index) {
  if (PendantState* p = Pendant(index)) p->AlertConfirmed = p->EventClosed = true;
}

void AnnouncePendantAlarm(int index) {
  if (PendantState* p = Pendant(index)) p->AlarmAnnounced = true;
}

void ConfirmAlarmPointAlert(int index) {
  if (AlarmPointState* p = Point(index)) p->AlertConfirmed = true;
}

void CloseAlarmPointEvent(int index) {
  if (AlarmPointState* p = Point(index)) p->AlertConfirmed = p->EventClosed = true;
}

void AnnounceAlarmPoint(int index) {
  if (AlarmPointState* p = Point(index)) p->AlarmAnnounced = true;
}

// With WirelessIgnoreTime at 30 the stamp is set 25 seconds back, so the ignore time is reached 5
// seconds from now.
void PendantCodeChanged(int index) {
  if (PendantState* p = Pendant(index)) p->LastEventTime = StampFromNow(5 - gSystemSettings.WirelessIgnoreTime);
}

void ResetPendantElevation(int index) {
  if (PendantState* p = Pendant(index)) p->Elevated = p->ElevationSent = false;
}

void ResetAlarmPointElevation(int index) {
  if (AlarmPointState* p = Point(index)) p->Elevated = p->ElevationSent = false;
}

// Only AlarmActive is cleared; the stamps, panel flags and elevation flags keep their values.
void ClearAllPendantAlarms() {
  for (auto& p : gPendantStates) p.AlarmActive = false;
}

// PreviousInput is not touched, so it can differ from InputState afterwards.
void ClearAllAlarmInputs() {
  for (auto& p : gAlarmPointStates) p.InputState = false;
}

void HandOverDetectedDevice(const std::string& code, const std::string& button) {
  gDetectedDeviceCode = code;
  gDetectedDeviceButton = button;
}

namespace {
// After a reset both tables are empty, so writes by index are ignored until the create functions
// run again.
const StateReset kTriggerStateReset([] {
  gPendantStates.clear();
  gAlarmPointStates.clear();
  gDetectDeviceMode = false;
  gDetectedDeviceCode.clear();
  gDetectedDeviceButton.clear();
});

// The event monitor sits below this subsystem and reaches the trigger state
// through its hook, set as soon as this file is part of the program and again
// after every reset of the shared state.
const StateWiring kEventStateHook([] {
  eventStateHooks().applyToTriggers = [](const EventStateChange& c) {
    switch (c.kind) {
      case EventStateChange::kClearAlarmPanelFlags: ClearAlarmPointPanelFlags(c.index); break;
      case EventStateChange::kSetAlarmInput: break;  // the serial ports' side
      case EventStateChange::kClearPendantPanelFlags: ClearPendantPanelFlags(c.index); break;
      case EventStateChange::kSetPendantAlarm: SetPendantAlarm(c.index, c.on); break;
      case EventStateChange::kSetPendantLastEvent: SetPendantLastEvent(c.index, c.when); break;
      case EventStateChange::kProcessWirelessStatus: ProcessWirelessStatus(c.index, c.bits, 5, false, 0, 0); break;
    }
  };
});
}  // namespace

}  // namespace orv

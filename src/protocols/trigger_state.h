// Runtime state of the wireless triggers and alarm points: whether a call is
// open, when the trigger last reported, the repeat and activity clocks, the
// elevation and the operator's acknowledgements on the control panel. Kept in
// memory only; a start of the devices begins it afresh.
//
// Times are stamps of the wall clock together with the monotonic clock. An
// interval since a stamp is counted by the second and minute boundaries of
// the stamp's wall time plus the monotonic time that has passed since, so a
// wall clock set back or forward (by hand, a time service, the end of summer
// time) neither freezes nor hurries the follow-up. Texts quote the wall time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime.h"

namespace orv {

struct TriggerStamp {
  TimePoint wall{};
  SteadyTimePoint steady{};
  // Which reading of the clocks it came from: no two readings are alike, even
  // when the clocks did not move between them.
  uint64_t reading = 0;
};

// Now, on both clocks.
TriggerStamp StampNow();
// The same reading of the clocks: a state still holds the stamp it was given.
bool SameStamp(const TriggerStamp& a, const TriggerStamp& b);
// A stamp seconds away from now (negative: in the past).
TriggerStamp StampFromNow(long long seconds);
// A stamp for a wall time (an OLE date of local time) reported by someone else:
// it lies as far back on the monotonic clock as it does on the wall clock.
TriggerStamp StampAtOleDate(double when);
// Whole seconds and whole minutes passed since the stamp, counted from
// boundary to boundary (a stamp at 10:00:59 is one minute old at 10:01:00).
long long SecondsSince(const TriggerStamp& s);
long long MinutesSince(const TriggerStamp& s);
// The stamp's wall time as the texts quote it: "MM/DD/YYYY HH:MM:SS".
std::string QuoteTime(const TriggerStamp& s);

struct PendantState {
  bool AlarmActive = false;
  TriggerStamp LastEventTime;
  std::string AlarmText;
  TriggerStamp LastAlertTime;
  TriggerStamp LastActivityTime;
  bool AlertConfirmed = true;
  bool EventClosed = true;
  bool AlarmAnnounced = false;
  bool Elevated = false;
  bool ElevationSent = false;
  // When the open call was raised: the elevation clock and the time quoted in
  // repeats. Status reports (supervision, battery, tamper) move LastEventTime
  // only, so a check-in neither postpones an elevation nor re-dates repeats.
  TriggerStamp AlarmTime;
};

struct AlarmPointState {
  bool InputState = false;
  bool PreviousInput = false;
  TriggerStamp AlarmTime;
  TriggerStamp LastAlertTime;
  TriggerStamp LastActivityTime;
  bool AlertConfirmed = true;
  bool EventClosed = true;
  bool AlarmAnnounced = false;
  bool Elevated = false;
  bool ElevationSent = false;
};

// Index = trigger number - 1 / alarm point number - 1.
extern std::vector<PendantState> gPendantStates;
extern std::vector<AlarmPointState> gAlarmPointStates;

// gMaxWirelessMessages fresh entries with one reading of the clock;
// LastEventTime lies WirelessIgnoreTime seconds back. Run on every start of
// the devices.
void CreatePendantStates();
// gMaxAlarmPoints fresh entries; run on a full start of the devices.
void CreateAlarmPointStates();

// The writes of the other subsystems, one function each. An index outside the
// table is ignored.
//
// A pendant alarm or cancel seen by the event monitor, or the encoder's own
// pendant alarm: opens (with the call stamped now) or closes the call.
void SetPendantAlarm(int index, bool on);
// The event monitor's report of an event at the given wall time (OLE date).
void SetPendantLastEvent(int index, double when);
// A new alarm clears the operator's panel flags.
void ClearPendantPanelFlags(int index);
void ClearAlarmPointPanelFlags(int index);
// The panel's "&Confirm Alert" and "Close E&vent", and its first count of a call.
void ConfirmPendantAlert(int index);
void ClosePendantEvent(int index);
void AnnouncePendantAlarm(int index);
void ConfirmAlarmPointAlert(int index);
void CloseAlarmPointEvent(int index);
void AnnounceAlarmPoint(int index);
// The wireless trigger editor saved a changed pendant code: the new code is
// taken only after more than 5 seconds.
void PendantCodeChanged(int index);
// An editor raised the elevation time-out: the longer time is counted anew.
void ResetPendantElevation(int index);
void ResetAlarmPointElevation(int index);
// The control panel opening on a server that is not the active master.
void ClearAllPendantAlarms();
void ClearAllAlarmInputs();

// Learn mode of the wireless trigger editor: a receiver that hears a
// transmitter while gDetectDeviceMode is set hands its 7-digit code and the
// button (one character) over here instead of serving the triggers. A later
// transmitter replaces the one captured.
void HandOverDetectedDevice(const std::string& code, const std::string& button);

}  // namespace orv

#include "queue/plans.h"

#include "core/globals.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "monitor/event_report.h"
#include "queue/speech_hooks.h"
#include "records/backup.h"
#include "records/tables.h"

namespace orv {

namespace {
// Seconds into the day of a time-of-day value.
long SecondsOfDay(double oleTime) {
  vb::DateParts p = vb::FromOleDate(oleTime);
  return p.hour * 3600L + p.minute * 60L + p.second;
}
}  // namespace

bool IsPlanActive(uint8_t plan, uint8_t days, double from, double to) {
  const vb::DateParts now = vb::LocalParts(runtime().now());
  const int weekday = vb::Weekday(now);  // 1 Sunday .. 7 Saturday
  const bool daySelected = (days & (1 << (weekday - 1))) != 0;
  // The present time to the minute, as "hh:nn AMPM" keeps it.
  const long t = now.hour * 3600L + now.minute * 60L;
  const long f = SecondsOfDay(from), e = SecondsOfDay(to);
  const bool inWindow = f <= e ? (f <= t && t <= e) : (t >= f || t <= e);
  switch (plan) {
    case kPlanAlwaysActive:
      return true;
    case kPlanActiveAllDay:
      return daySelected;
    case kPlanActiveDaysAndHours:
      return daySelected && inWindow;
    case kPlanNotActiveAllDay:
      return !daySelected;
    case kPlanNotActiveDaysAndHours:
      return !daySelected || !inWindow;
    default:
      return false;
  }
}

bool IsAlarmActive(int index) {
  const AlarmPointRecord& a = gAlarmPoints.at(static_cast<size_t>(index));
  if (a.Active != "Y") return false;
  return IsPlanActive(a.ActivationPlan, a.ActiveDays, a.FromHour, a.ToHour);
}

bool IsWirelessActive(int index) {
  const WirelessTriggerRecord& w = gWirelessMessages.at(static_cast<size_t>(index));
  if (w.Active != "Y") return false;
  return IsPlanActive(w.ActivationPlan, w.ActiveDays, w.FromHour, w.ToHour);
}

NightlyHooks& nightlyHooks() {
  static NightlyHooks hooks;
  return hooks;
}

namespace {
const StateReset kPlansReset([] { nightlyHooks() = {}; });
}  // namespace

void DoNightlyMaintenance() {
  if (gIsMasterServer && nightlyHooks().updateMonthlyArchives) nightlyHooks().updateMonthlyArchives();
  // In steps: its retries' pauses do not hold the minute timer's pass.
  if (gSystemSettings.RemoteBackup) StartBackup();
  MaintainSpeech();
}

// The event reporting and the archive sit below this subsystem and reach the
// plan tests through their hooks, set as soon as this file is part of the program.
namespace {
const StateWiring kEventPlanHooks([] {
  eventStateHooks().isAlarmActive = IsAlarmActive;
  eventStateHooks().isWirelessActive = IsWirelessActive;
});
}  // namespace

}  // namespace orv

// Activation plans of alarm points and wireless triggers, and the nightly upkeep.
#pragma once

#include <cstdint>
#include <functional>

namespace orv {

// Activation plan codes.
enum ActivationPlanCode : uint8_t {
  kPlanAlwaysActive = 1,
  kPlanActiveAllDay = 2,             // on the selected days
  kPlanActiveDaysAndHours = 3,       // on the selected days, inside the window
  kPlanNotActiveAllDay = 4,          // not on the selected days
  kPlanNotActiveDaysAndHours = 5,    // not inside the window of the selected days
};

// Whether a plan holds now (local time, to the minute). days: bit 0 Sunday ..
// bit 6 Saturday; from and to: times of day as OLE dates; from after to is a
// window across midnight. Both ends of the window are included.
bool IsPlanActive(uint8_t plan, uint8_t days, double from, double to);

// The plan test of one alarm point or wireless trigger (position in its
// table): its Active is "Y" and its plan holds now.
bool IsAlarmActive(int index);
bool IsWirelessActive(int index);

// The work of the nightly upkeep that belongs to later subsystems, set by them.
struct NightlyHooks {
  // Consolidates the day's archive files into the monthly tables (active master only).
  std::function<void()> updateMonthlyArchives;
};
NightlyHooks& nightlyHooks();

// The nightly upkeep, run once a night between 03:00 and 04:00 by the minute
// timer: archive consolidation on the active master, the backup to the
// partner's folder when RemoteBackup is on, the speech upkeep. Errors reach
// the caller.
void DoNightlyMaintenance();

}  // namespace orv

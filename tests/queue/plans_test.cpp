/*
 * Checks at which minutes an activation plan lets a trigger act, and what the nightly maintenance
 * does on a master and on a standby. The plan tests set the simulated clock first, since the
 * answer depends on the current day and time; one asks the plan rule directly, the other goes
 * through the global alarm and wireless tables. The nightly tests set global state, run the
 * maintenance, then look at a hook's counter, the voice table or the partner's folder.
 */
#include "queue/plans.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/globals.h"
#include "core/settings.h"
#include "core/vb.h"
#include "core/files.h"
#include "core/timers.h"
#include "queue/speech_hooks.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

// Gives the time as a fraction of a day, as an OLE date does: 17:00 is 1020 / 1440, about 0.708.
double TimeOfDay(int h, int m) { return (h * 60 + m) / 1440.0; }

class Plans : public RuntimeTest {
 protected:
  // 2026-01-05 is a Monday, 01-06 a Tuesday.
  void At(int day, int h, int m) {
    vb::DateParts p;
    p.year = 2026;
    p.month = 1;
    p.day = day;
    p.hour = h;
    p.minute = m;
    p.second = 42;  // seconds never count
    sim.setNow(vb::FromOleDateLocal(vb::ToOleDate(p)));
  }
};

TEST_F(Plans, PlanTable) {
  // Day masks: 127 has seven bits set, and 2 is the bit that matches Monday the 5th but not
  // Tuesday the 6th.
  const uint8_t everyDay = 127, mondayOnly = 2;
  // Plan 3 expects a window with both end minutes inside: 17:00:42 still counts, 17:01 does not. A
  // start later than the end runs over midnight, so 22:00 to 6:00 holds at 23:30 and 5:59; 0 to 0
  // is the one minute at midnight. Plan 5 expects the reverse, including the whole of a day not
  // chosen. Plans 2 and 4 go by the day alone.
  struct Case {
    uint8_t plan, days;
    double from, to;
    int day, h, m;
    bool active;
  } cases[] = {
      {3, everyDay, TimeOfDay(8, 0), TimeOfDay(17, 0), 5, 8, 0, true},
      {3, everyDay, TimeOfDay(8, 0), TimeOfDay(17, 0), 5, 17, 0, true},
      {3, everyDay, TimeOfDay(8, 0), TimeOfDay(17, 0), 5, 17, 1, false},
      {3, everyDay, TimeOfDay(8, 0), TimeOfDay(17, 0), 5, 7, 59, false},
      {3, everyDay, TimeOfDay(22, 0), TimeOfDay(6, 0), 5, 23, 30, true},
      {3, everyDay, TimeOfDay(22, 0), TimeOfDay(6, 0), 5, 5, 59, true},
      {3, everyDay, TimeOfDay(22, 0), TimeOfDay(6, 0), 5, 12, 0, false},
      {3, everyDay, 0, 0, 5, 0, 0, true},
      {3, everyDay, 0, 0, 5, 0, 1, false},
      {3, mondayOnly, TimeOfDay(8, 0), TimeOfDay(17, 0), 6, 12, 0, false},
      {5, mondayOnly, TimeOfDay(9, 0), TimeOfDay(17, 0), 6, 12, 0, true},
      {5, mondayOnly, TimeOfDay(9, 0), TimeOfDay(17, 0), 5, 8, 59, true},
      {5, mondayOnly, TimeOfDay(9, 0), TimeOfDay(17, 0), 5, 12, 0, false},
      {2, mondayOnly, 0, 0, 5, 12, 0, true},
      {2, mondayOnly, 0, 0, 6, 12, 0, false},
      {4, everyDay, 0, 0, 5, 12, 0, false},
      {4, mondayOnly, 0, 0, 6, 12, 0, true},
      {1, 0, 0, 0, 6, 3, 0, true},
      {0, everyDay, 0, 0, 5, 12, 0, false},
      {6, everyDay, 0, 0, 5, 12, 0, false},
  };
  for (const auto& c : cases) {
    At(c.day, c.h, c.m);
    EXPECT_EQ(IsPlanActive(c.plan, c.days, c.from, c.to), c.active)
        << "plan " << int(c.plan) << " days " << int(c.days) << " on the " << c.day << " at " << c.h << ":" << c.m;
  }
}

TEST_F(Plans, TriggersNeedTheirActiveFlagAndTheirPlan) {
  At(5, 12, 0);
  gAlarmPoints.assign(2, AlarmPointRecord{});
  gWirelessMessages.assign(2, WirelessTriggerRecord{});
  auto setAlarm = [](AlarmPointRecord& a, const char* active, uint8_t plan) {
    a.Active = active;
    a.ActivationPlan = plan;
    a.ActiveDays = 127;
    a.FromHour = TimeOfDay(8, 0);
    a.ToHour = TimeOfDay(17, 0);
  };
  setAlarm(gAlarmPoints[0], "Y", 3);
  // Plan 1 is active even with no day chosen, so only the "N" can keep this alarm off.
  setAlarm(gAlarmPoints[1], "N", 1);
  gWirelessMessages[0].Active = "Y";
  gWirelessMessages[0].ActivationPlan = 4;
  gWirelessMessages[0].ActiveDays = 2;  // not on Mondays
  gWirelessMessages[1].Active = "Y";
  gWirelessMessages[1].ActivationPlan = 1;
  EXPECT_TRUE(IsAlarmActive(0));
  EXPECT_FALSE(IsAlarmActive(1));
  EXPECT_FALSE(IsWirelessActive(0));
  EXPECT_TRUE(IsWirelessActive(1));
  // One hour past the window's end, with the flag still "Y", so the plan alone decides.
  At(5, 18, 0);
  EXPECT_FALSE(IsAlarmActive(0));
}

class Nightly : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The hook only counts, so a test can tell whether the maintenance asked for the archive
    // update.
    nightlyHooks().updateMonthlyArchives = [this] { ++consolidations; };
  }
  int consolidations = 0;
};

TEST_F(Nightly, ConsolidatesOnTheActiveMasterOnlyAndTendsTheVoiceTable) {
  gSpeechVoices = {{1, "a", "spoken", false}, {2, "b", "not yet", true}};
  gIsMasterServer = true;
  DoNightlyMaintenance();
  EXPECT_EQ(consolidations, 1);
  // Stops the test here on an empty table, before the first entry is read.
  ASSERT_EQ(gSpeechVoices.size(), 1u);
  EXPECT_EQ(gSpeechVoices[0].Name, "b");
  gIsMasterServer = false;
  DoNightlyMaintenance();
  EXPECT_EQ(consolidations, 1);
}

TEST_F(Nightly, BacksUpToThePartnerWhenAskedAlsoOnAStandby) {
  TempDir data, partner;
  WriteText(data.file("Devices.DBS"), std::string(624, 'D'));
  gDatabasePath = data.path();
  gSecondaryPath = partner.path();
  gIsMasterServer = false;
  StartTickTimer(50);
  DoNightlyMaintenance();
  EXPECT_FALSE(files::Exists(partner.file("Devices.DBS")));
  gSystemSettings.RemoteBackup = true;
  DoNightlyMaintenance();
  // The backup writes the partner's folder in a later step.
  sim.advance(std::chrono::seconds(1));
  StopTickTimer();
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), std::string(624, 'D'));
  // Neither run on the standby asked for the archive update, although the second did the backup.
  EXPECT_EQ(consolidations, 0);
}

}  // namespace
}  // namespace orv::test

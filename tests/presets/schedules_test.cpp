// The schedule logic without windows: time texts, the checks of Open and
// Save As, and the writes of a weekday copy and of one event.
#include "presets/schedules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/record_fixtures.h"
#include "records/tables.h"

namespace orv {
namespace {

// Builds the bytes of a schedule file from default records of 100 bytes, in slot order. The index
// wraps at the slot count, so a file longer than a full week starts again with the first slots and
// its extra records are still well formed.
std::vector<uint8_t> Schedule(size_t records) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < records; ++i) {
    auto b = DefaultScheduledEvent(i % kScheduledEventCount).ToBytes().bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

class SchedulesTest : public test::DataFolderTest {
 protected:
  std::string events() const { return data.file("System/PPM_Events.DBS"); }
};

TEST(ScheduleTimes, TextsTheRunnerComparesAndTheTimesTheEditorReads) {
  // Hours 0 and 12 are both written as 12, and the others are padded to two digits: 21:05 becomes
  // 09:05 PM.
  EXPECT_EQ(ScheduleTimeText(0, 0), "12:00 AM");
  EXPECT_EQ(ScheduleTimeText(12, 30), "12:30 PM");
  EXPECT_EQ(ScheduleTimeText(21, 5), "09:05 PM");
  EXPECT_EQ(ScheduleTimeText(8, 0), "08:00 AM");
  // With AM or PM the hour must be 1 to 12, so 13:00 PM and 00:10 AM are refused. Without it the
  // text is read on the 24-hour clock, where 24:00 is too late. Seconds are accepted and dropped.
  struct Case {
    const char* text;
    bool ok;
    int hour, minute;
  } cases[] = {
      {"08:00 AM", true, 8, 0},   {"12:00 AM", true, 0, 0},  {"12:30 PM", true, 12, 30}, {"09:05 PM", true, 21, 5},
      {"9:05pm", true, 21, 5},    {"20:30", true, 20, 30},   {"20:30:15", true, 20, 30}, {" 07:45 AM ", true, 7, 45},
      {"13:00 PM", false, 0, 0},  {"00:10 AM", false, 0, 0}, {"24:00", false, 0, 0},     {"12:60 AM", false, 0, 0},
      {"", false, 0, 0},          {"zz:99 XM", false, 0, 0}, {"12", false, 0, 0},        {"1:2:3:4", false, 0, 0},
      {"12:00 AMX", false, 0, 0}, {"\0\0\0\0", false, 0, 0},
  };
  for (const Case& c : cases) {
    int h = -1, m = -1;
    EXPECT_EQ(ReadTimeText(c.text, h, m), c.ok) << c.text;
    // The hour and minute are compared only after a successful read; nothing is expected of them
    // after a refusal.
    if (c.ok) {
      EXPECT_EQ(h * 60 + m, c.hour * 60 + c.minute) << c.text;
    }
  }
}

TEST_F(SchedulesTest, WhatOpenTakesAsASchedule) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  // Three records less one byte leave 299 bytes, which is no whole number of records.
  std::vector<uint8_t> odd = Schedule(3);
  odd.pop_back();
  // This has exactly the length of a full schedule, so the size alone cannot decide.
  std::vector<uint8_t> text(3500 * 100, 'x');
  std::vector<uint8_t> moved = Schedule(600);
  // Each day has 500 slots, so record 500 is Monday's first, and byte 32 of a record holds its
  // weekday digit. The file needs more than 500 records to reach that slot.
  moved[500 * 100 + 32] = '5';  // a Monday slot that says Thursday
  const Case cases[] = {
      {"whole", Schedule(3500), true},
      {"short", Schedule(12), true},
      {"long", Schedule(3600), true},
      {"empty", {}, false},
      {"cut record", odd, false},
      {"text", text, false},
      {"slot of another day", moved, false},
  };
  for (const Case& c : cases) {
    test::WriteBytes(data.file("x.sed"), c.bytes);
    EXPECT_EQ(ScheduleFileProblem(data.file("x.sed")).empty(), c.ok) << c.what;
  }
  // A file that does not exist is no problem to this check, unlike one that exists and is empty.
  EXPECT_EQ(ScheduleFileProblem(data.file("missing.sed")), "");
}

TEST_F(SchedulesTest, TheActiveFileUnderAnySpelling) {
  test::WriteBytes(events(), Schedule(3500));
  // The contents equal those of the active file, so only the file's identity can tell the two
  // apart.
  test::WriteBytes(data.file("other.sed"), Schedule(3500));
  ASSERT_EQ(::symlink(events().c_str(), data.file("link.sed").c_str()), 0);
  for (const std::string& same : {events(), data.file("System/../System/PPM_Events.DBS"),
                                  data.file("System/ppm_events.dbs"), data.file("System//PPM_Events.DBS"),
                                  data.file("link.sed")})
    EXPECT_TRUE(IsActiveScheduleFile(events(), same)) << same;
  // Two of these names have no file behind them, and one of those lies in the active file's own
  // folder. The comparison must still answer no.
  for (const std::string& other : {data.file("other.sed"), data.file("new.sed"), data.file("System/new.sed")})
    EXPECT_FALSE(IsActiveScheduleFile(events(), other)) << other;
}

// The settings cannot be written (a folder stands where the settings file
// goes): Open and Save As say so and the active schedule stays as it was.
TEST_F(SchedulesTest, AFailedSettingsWriteKeepsTheActiveSchedule) {
  test::WriteBytes(events(), Schedule(3500));
  gSystemSettings.ScheduledEventsFile = events();
  const std::string settings = SettingsFilePath();
  ASSERT_EQ(::mkdir(settings.c_str(), 0755), 0);
  // With something inside, the folder cannot be removed as an empty one to make room for the
  // settings file.
  test::WriteText(settings + "/in the way", "");
  const std::string target = data.file("other.sed");
  const struct {
    const char* what;
    std::function<bool()> choose;
  } cases[] = {
      {"Open", [&] { return ActivateScheduleFile(target); }},
      {"Save As", [&] { return SaveScheduleAs(events(), target); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases run in one test, so the messages of the first must go before those of the second
    // are counted.
    sim.messages.clear();
    EXPECT_FALSE(c.choose());
    EXPECT_EQ(gSystemSettings.ScheduledEventsFile, events());
    ASSERT_EQ(sim.messages.size(), 1u);
    // The message names the folder of the settings file, not that of the chosen schedule.
    EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the folder " + programDir.path() +
                                          " exists and that you have the appropriate access permissions.");
  }
}

// A slot's index is (weekday - 1) * 500 + event number - 1. Sunday's event 3 is therefore record
// 2, its Monday copy is record 502 at byte 50200, and Monday's event 4 is record 503.
TEST_F(SchedulesTest, CopyAndSaveWriteTheFileBeforeTheTable) {
  test::WriteBytes(events(), Schedule(3500));
  gSystemSettings.ScheduledEventsFile = events();
  ASSERT_TRUE(LoadScheduledEventDatabase());
  // These changes are made in the table alone, after loading. The copy must take its source from
  // the table, because the file still holds the default record for Sunday.
  gScheduledEvents[2].DeviceID = "0012";
  gScheduledEvents[2].Active = "Y";
  gScheduledEvents[2].Spare = std::string(55, 's');
  gScheduledEvents[502].RunState = -1;  // fired this minute
  ASSERT_TRUE(CopyWeekdayEvents(WriteScope::Server(), 1, 2));
  auto bytes = test::ReadBytes(events());
  const auto copied = ScheduledEventRecord::FromBytes(bytes.data() + 502 * 100, 100);
  EXPECT_EQ(copied.DeviceID, "0012");
  EXPECT_EQ(copied.Weekday, "2");
  EXPECT_EQ(copied.Spare, std::string(55, 's'));
  // A copy clears the run mark of the slot it overwrites, whereas saving a single event, further
  // down, leaves the mark in place.
  EXPECT_EQ(gScheduledEvents[502].RunState, 0);
  EXPECT_EQ(gScheduledEvents[502].Weekday, "2");
  // Sunday's own record in the file is not written by a copy from it.
  EXPECT_EQ(ScheduledEventRecord::FromBytes(bytes.data() + 2 * 100, 100).DeviceID, "    ");

  // The runner's mark is the table's own (the file keeps its 0); the spare
  // as the file holds it too.
  gScheduledEvents[503].Spare = std::string(55, 'k');
  // The record goes to the file before the mark is set, otherwise the -1 would be written with it.
  // From here the file and the table differ in RunState only.
  datafiles::WriteAt(WriteScope::Server(), events(), 503 * 100, gScheduledEvents[503].ToBytes().data(), 100);
  gScheduledEvents[503].RunState = -1;
  // The edit holds raw input: the description loses its outer spaces and line end and is padded to
  // 25 characters, device 12 becomes 0012, and 12 and 30 become 12:30 PM. It has no spare field,
  // so that part of the record must survive the save.
  ScheduledEventEdit e{"  Rounds\r\n", "12", 12, 30, 9, true};
  ASSERT_TRUE(SaveScheduledEvent(WriteScope::Server(), 2, 4, ScheduledEventEdit{}, e));
  bytes = test::ReadBytes(events());
  const auto saved = ScheduledEventRecord::FromBytes(bytes.data() + 503 * 100, 100);
  EXPECT_EQ(saved.EventNo, "004");
  EXPECT_EQ(saved.Description, vb::FixedWidth("Rounds", 25));
  EXPECT_EQ(saved.DeviceID, "0012");
  EXPECT_EQ(saved.Weekday, "2");
  EXPECT_EQ(saved.EventTime, "12:30 PM");
  EXPECT_EQ(saved.Active, "Y");
  EXPECT_EQ(saved.Priority, 9);
  EXPECT_EQ(saved.Spare, std::string(55, 'k'));
  EXPECT_EQ(saved.RunState, 0);
  EXPECT_EQ(gScheduledEvents[503].RunState, -1);  // the runner's mark stays
  EXPECT_EQ(gScheduledEvents[503].EventTime, "12:30 PM");
  // Both writes replace records in place, so the file keeps its full length.
  EXPECT_EQ(bytes.size(), 3500u * 100);
}

}  // namespace
}  // namespace orv

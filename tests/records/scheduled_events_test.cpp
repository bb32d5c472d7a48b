// The schedule loader: its own flow (no repairs, no extension, the runner's
// state kept across loads).
#include <gtest/gtest.h>

#include <filesystem>

#include "loader_kinds.h"
#include "record_fixtures.h"
#include "records/loaders.h"

namespace orv::test {
namespace {

// Builds schedule files byte by byte, so the tests do not depend on the program's own writing of
// them.
class ScheduleLoaderTest : public DataFolderTest {
 protected:
  std::string file() const { return data.file("System/PPM_Events.DBS"); }
  // One 100-byte record: the number in bytes 0 to 2, the description in 3 to 27, the weekday digit
  // at 32, the time from 33 and the run state as a 16-bit number at 41. The test of the run state
  // relies on that last field being in the file.
  static Bytes Event(int n, int day, const std::string& description, int runState) {
    return Fix(100).text(0, Pad(n, 3), 3).text(3, description, 25).text(28, "0042", 4).text(32, std::to_string(day), 1)
        .text(33, "08:15 PM", 8).i16(41, runState).text(43, "Y", 1).u8(44, 7);
  }
  static Bytes Events(int count, const std::string& description) {
    Bytes out;
    // The file runs through 500 events of one weekday before the next: i = 499 is event 500 of day
    // 1, i = 500 is event 1 of day 2. From i = 3500 on the day would be 8, which lies past the
    // table.
    for (int i = 0; i < count; ++i) {
      Bytes r = Event(i % 500 + 1, i / 500 + 1, description, 0);
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  }
};

// The file is compared whole with the default records, then the last entry in memory: index 3499
// is event 500 of weekday 7.
TEST_F(ScheduleLoaderTest, MissingFileIsCreatedWithInactiveEventsForEveryWeekday) {
  ASSERT_TRUE(LoadScheduledEventDatabase(file()));
  Bytes expected;
  for (size_t i = 0; i < 3500; ++i) {
    Bytes r = EventDefault(i);
    expected.insert(expected.end(), r.begin(), r.end());
  }
  EXPECT_EQ(ReadBytes(file()), expected);
  ASSERT_EQ(gScheduledEvents.size(), 3500u);
  EXPECT_EQ(gScheduledEvents[3499].Description, vb::FixedWidth("Scheduled Event 500", 25));
  EXPECT_EQ(gScheduledEvents[3499].Weekday, "7");
}

TEST_F(ScheduleLoaderTest, ShortFileLeavesTheRestOfTheTableAsItWas) {
  WriteBytes(file(), Events(10, "short"));
  ASSERT_TRUE(LoadScheduledEventDatabase(file()));
  EXPECT_EQ(gScheduledEvents[9].Description, vb::FixedWidth("short", 25));
  // NUL characters, not spaces or a default description: the loader did not touch the entry.
  EXPECT_EQ(gScheduledEvents[10].Description, std::string(25, '\0'));
  EXPECT_EQ(ReadBytes(file()).size(), 1000u);  // never extended

  // Now the table is filled first. After 20 records and then 10, entry 9 comes from the second
  // file and entry 10 still from the first.
  std::string longer = data.file("System/Long.SED");
  WriteBytes(longer, Events(20, "long"));
  ASSERT_TRUE(LoadScheduledEventDatabase(longer));
  WriteBytes(file(), Events(10, "short"));
  ASSERT_TRUE(LoadScheduledEventDatabase(file()));
  EXPECT_EQ(gScheduledEvents[9].Description, vb::FixedWidth("short", 25));
  EXPECT_EQ(gScheduledEvents[10].Description, vb::FixedWidth("long", 25));
}

// The file holds -1 for the second event, yet 0 is expected in memory.
TEST_F(ScheduleLoaderTest, RunnerStateSurvivesAReload) {
  WriteBytes(file(), Concat({Event(1, 1, "a", 0), Event(2, 1, "b", -1)}));
  ASSERT_TRUE(LoadScheduledEventDatabase(file()));
  EXPECT_EQ(gScheduledEvents[0].RunState, 0);
  EXPECT_EQ(gScheduledEvents[1].RunState, 0);  // never taken from the file
  // The file still says 0 for this event, so a reload that took the state from it, or cleared it,
  // would lose the 1.
  gScheduledEvents[0].RunState = 1;
  ASSERT_TRUE(LoadScheduledEventDatabase(file()));
  EXPECT_EQ(gScheduledEvents[0].RunState, 1);
}

// The 100 records too many are passed over without a message, and the file keeps its 360,000
// bytes.
TEST_F(ScheduleLoaderTest, FileOfMoreThan3500RecordsLoadsTheFirst3500) {
  Bytes f = Events(3600, "x");
  WriteBytes(file(), f);
  ASSERT_TRUE(LoadScheduledEventDatabase(file()));
  EXPECT_EQ(gScheduledEvents.size(), 3500u);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(ReadBytes(file()), f);
}

TEST_F(ScheduleLoaderTest, SettingWithSpacesAndAnotherLetterCaseFindsTheFile) {
  WriteBytes(data.file("System/ppm_events.dbs"), Events(3, "case"));
  ASSERT_TRUE(LoadScheduledEventDatabase("  " + file() + "  "));
  EXPECT_EQ(gScheduledEvents[2].Description, vb::FixedWidth("case", 25));
  // On a file system that tells letter case apart, this shows that the lower-case file was used
  // and no second one was created beside it.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// The folder "Gone" does not exist, so the loader cannot create the file there as it does in an
// existing folder. It returns false with a single message and a log entry.
TEST_F(ScheduleLoaderTest, MissingFolderNamesTheDataFolder) {
  TempDir elsewhere;
  EXPECT_FALSE(LoadScheduledEventDatabase(elsewhere.file("Gone/Week.SED")));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, folderMessage());
  EXPECT_NE(logText().find("ID118"), std::string::npos);
}

}  // namespace
}  // namespace orv::test

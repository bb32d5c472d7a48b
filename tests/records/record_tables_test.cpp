// Loading every table in start-up order, with the installation's capacities.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/installation.h"
#include "core/settings.h"
#include "loader_kinds.h"
#include "record_fixtures.h"
#include "records/loaders.h"

namespace orv::test {
namespace {

// Small capacities keep the files the loaders create to a few records, so their sizes and bytes
// can be worked out by hand. The values are set after the base SetUp and before a test sizes its
// tables.
class RecordTablesTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    gMaxSerialPorts = 3;
    gMaxPABXLines = 2;
    gMaxMeetMeJacks = 5;  // two whole pairs
    gMaxAlarmPoints = 4;
    gMaxAlphaPhoneMessages = 4;
    gMaxDataStreamMessages = 4;
    gMaxWirelessMessages = 4;
    gMaxDukaneMessages = 4;
    gMaxVoiceMessages = 4;
    // The schedule's path comes from a setting. It points into the test's own data folder, where
    // the checks look for the created file.
    gSystemSettings.ScheduledEventsFile = data.file("System/PPM_Events.DBS");
  }
  // The loaders create a missing file, so in a folder that starts without them a file's absence
  // shows that its table was not loaded.
  bool has(const char* relative) const { return std::filesystem::exists(data.file(relative)); }
};

// A load with false leaves out the telephony hook and the files of the PABX lines and serial
// ports, but still runs the MeetMe hook and then the pendant hook.
TEST_F(RecordTablesTest, ReloadWithoutDevicesLeavesLinesAndPortsAlone) {
  std::vector<std::string> calls;
  RecordTableStartHooks hooks;
  hooks.openTelephonyBoards = [&] { calls.push_back("telephony"); };
  hooks.openMeetMeBoards = [&] { calls.push_back("meetme"); };
  hooks.createPendantStates = [&] {
    // Between the data-stream keywords and the wireless triggers.
    EXPECT_TRUE(has("System/PPM_DataStream.DBS"));
    EXPECT_FALSE(has("System/PPM_Wireless.DBS"));
    calls.push_back("pendants");
  };
  // Sizing comes before each load here, so that the tables have the lengths the capacities ask
  // for.
  SizeConfigurationTables();
  EXPECT_TRUE(LoadRecordTables(false, hooks));
  EXPECT_EQ(calls, (std::vector<std::string>{"meetme", "pendants"}));
  EXPECT_FALSE(has("System/CfgPABX.DBS"));
  EXPECT_FALSE(has("System/CfgCOM.DBS"));
  EXPECT_FALSE(has("Global/Indicators.DBS"));  // the panel loads its own files
  EXPECT_FALSE(has("Global/Images.DBS"));
  // Two records of 67 bytes, 134 in all.
  EXPECT_EQ(ReadBytes(data.file("System/CfgLine.DBS")).size(), 2u * 67);
  for (const char* f : {"System/PPM_Alarm.DBS", "System/PPM_AlphaPhone.DBS", "System/PPM_Wireless.DBS",
                        "System/PPM_WirelessLocator.DBS", "System/PPM_Dukane.DBS", "System/PPM_Voice.DBS"})
    EXPECT_TRUE(has(f)) << f;
  // 500 events for each of 7 weekdays make 3500 records of 100 bytes, whatever the small
  // capacities above say.
  EXPECT_EQ(ReadBytes(data.file("System/PPM_Events.DBS")).size(), 3500u * 100);
  EXPECT_EQ(gAlarmPoints.size(), 4u);
}

// Three loads share one hooks object. createPendantStates is left unset, and the load must succeed
// without it.
TEST_F(RecordTablesTest, StartWithDevicesLoadsPortsLastAndReportsTheirFailure) {
  std::vector<std::string> calls;
  RecordTableStartHooks hooks;
  hooks.openTelephonyBoards = [&] { calls.push_back("telephony"); };
  hooks.openMeetMeBoards = [&] { calls.push_back("meetme"); };
  SizeConfigurationTables();
  EXPECT_TRUE(LoadRecordTables(true, hooks));
  EXPECT_EQ(calls, (std::vector<std::string>{"telephony", "meetme"}));
  EXPECT_EQ(ReadBytes(data.file("System/CfgCOM.DBS")), Concat({PortDefault(0), PortDefault(1), PortDefault(2)}));

  // A standby server opens no boards; a port whose protocol is no number
  // reads as one without a protocol, and the start goes on.
  gIsMasterServer = false;
  // Emptied so that the check after the second load speaks of that load alone.
  calls.clear();
  WriteBytes(data.file("System/CfgCOM.DBS"), Fix(100).text(0, "001", 3).text(3, "x", 2));
  SizeConfigurationTables();
  EXPECT_TRUE(LoadRecordTables(true, hooks));
  EXPECT_EQ(gSerialPorts[0].Protocol, "00");
  EXPECT_TRUE(calls.empty());
  // A port file that cannot be read fails it.
  std::filesystem::remove(data.file("System/CfgCOM.DBS"));
  // A folder in the file's place cannot be read as a file even by a user whom permission bits do
  // not stop.
  std::filesystem::create_directory(data.file("System/CfgCOM.DBS"));
  SizeConfigurationTables();
  EXPECT_FALSE(LoadRecordTables(true, hooks));
}

// The colour is set before the load because the loader puts it into the records. Entry 999 is the
// thousandth, and its default target counts from 1, hence "1000".
TEST_F(RecordTablesTest, IndicatorsTakeTheColourSetting) {
  gSystemSettings.IndicatorForecolor = 0x0000FF;
  ASSERT_TRUE(LoadIndicatorDatabase());
  EXPECT_EQ(gIndicators[999].ForeColor, 0x0000FF);
  EXPECT_EQ(gIndicators[999].TargetID, "1000");
}

}  // namespace
}  // namespace orv::test

// Alarm reports of the event reporting set characters of a port's alarm input states.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/installation.h"
#include "monitor/event_report.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

// Each test starts with four ports of which only port 2 has alarm points, and with the event hooks
// replaced. The hooks and port tables are globals, so TearDown has to put them back or clear them
// before another test runs.
class AlarmInputEventsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The copy must be taken before the lines below change the hooks, or TearDown would restore
    // the test's own versions.
    saved = eventStateHooks();
    InstallSerialPortHooks();
    eventStateHooks().isAlarmActive = [](int) { return true; };
    gMaxSerialPorts = 4;
    gMaxAlarmPoints = 100;
    gSerialPorts.assign(4, PortSettingsRecord{});
    gPortStates.assign(4, PortState{});
    // Port 2 serves alarm points 5..8.
    gSerialPorts[1].AlarmStart = 5;
    gSerialPorts[1].AlarmCount = 4;
  }
  void TearDown() override {
    eventStateHooks() = saved;
    gSerialPorts.clear();
    gPortStates.clear();
    gIsMasterServer = false;
    RuntimeTest::TearDown();
  }
  static EventRecord Alarm(uint8_t by, const std::string& source, int point, const std::string& msg) {
    EventRecord e = NewEventRecord();
    e.ReportedBy = by;
    e.EventKind = 1;
    e.Source = source;
    e.SourceID = point;
    e.Message = msg;
    return e;
  }
  EventStateHooks saved;
};

TEST_F(AlarmInputEventsTest, RelayedReportsSetThePointsCharacterOnTheStandby) {
  gIsMasterServer = false;
  gPortStates[1].FirstAlarmPoint = 5;
  gPortStates[1].AlarmPointCount = 4;
  gPortStates[1].AlarmStates = "0000";
  // A point's character sits at its number minus the first point: 7 - 5 = 2, the third character.
  ReportEventToMonitors(Alarm(2, "54", 7, "1"));
  EXPECT_EQ(gPortStates[1].AlarmStates, "0010");
  ReportEventToMonitors(Alarm(2, "54", 8, "1"));
  // Point 8 has already made the text "0011", so clearing point 7 must leave the last character
  // set.
  ReportEventToMonitors(Alarm(2, "54", 7, "0"));
  EXPECT_EQ(gPortStates[1].AlarmStates, "0001");
  ReportEventToMonitors(Alarm(2, "54", 8, "V"));  // other codes leave it
  EXPECT_EQ(gPortStates[1].AlarmStates, "0001");
}

TEST_F(AlarmInputEventsTest, AStandbysUnprobedPortStartsFromItsConfiguredRange) {
  gIsMasterServer = false;
  // Nothing has filled this port's state yet, so the four characters can only come from AlarmStart
  // 5 and AlarmCount 4; point 6 then lands at offset 1.
  ReportEventToMonitors(Alarm(2, "54", 6, "1"));
  EXPECT_EQ(gPortStates[1].AlarmStates, "0100");
  EXPECT_EQ(gPortStates[1].FirstAlarmPoint, 5);
  EXPECT_EQ(gPortStates[1].AlarmPointCount, 4);
}

TEST_F(AlarmInputEventsTest, TheMasterTakesOnlyEncoderReportsAndNeverChangesTheLength) {
  gIsMasterServer = true;
  gPortStates[1].FirstAlarmPoint = 5;
  gPortStates[1].AlarmStates = "00";  // the module answered for two inputs only
  // Point 6 lies within the two inputs, so only the ReportedBy value of 2 can keep this report
  // out.
  ReportEventToMonitors(Alarm(2, "54", 6, "1"));
  EXPECT_EQ(gPortStates[1].AlarmStates, "00");
  ReportEventToMonitors(Alarm(1, "3", 6, "1"));
  EXPECT_EQ(gPortStates[1].AlarmStates, "01");
  // Point 8 would be offset 3, past the end of "00": the report is dropped and the text does not
  // grow.
  ReportEventToMonitors(Alarm(1, "3", 8, "1"));
  EXPECT_EQ(gPortStates[1].AlarmStates, "01");
}

}  // namespace
}  // namespace orv::test

/*
 * Checks what a decoded wireless event does to a trigger: the alarm state, its times and text, and
 * the messages queued for the pager devices. Events go in through ProcessWirelessStatus, which
 * takes a status of combined bits, or ProcessWirelessButton, which takes an event number and a
 * locator. Both take the trigger as a 0-based index, while State and Trigger count from 1. Results
 * are read from the trigger state, from the queue files, which TakeQueued removes so that the next
 * check starts empty, and from the error log.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "protocols/wireless_events.h"
#include "wireless_fixture.h"

namespace orv::test {
namespace {

// Gives the tests trigger 1 with the fixture's defaults; they then change gWirelessMessages[0],
// which is the same record.
class WirelessEvents : public WirelessTest {
 protected:
  void SetUp() override {
    WirelessTest::SetUp();
    Trigger(1, "0004660");
  }
};

using Files = std::vector<std::string>;

// Status 8 is a call. The queue name shows where it went: device 0001, trigger 001, and priority 5
// from the port, because the trigger's own priority is 0.
TEST_F(WirelessEvents, AlarmQueuesTheCallAndKeepsItsText) {
  ProcessWirelessStatus(0, 8, 5, false, 1, 17);
  EXPECT_EQ(TakeQueued(), Files{"0001_PW001.NP5|Help in room 1 [Repeater ID: 17]^_-_^"});
  EXPECT_TRUE(State(1).AlarmActive);
  EXPECT_EQ(State(1).AlarmText, "Help in room 1 [Repeater ID: 17]");
  EXPECT_EQ(QuoteTime(State(1).LastEventTime), "01/05/2026 09:00:00");

  // The trigger's own priority wins over the port's; receiver 0 adds no bracket.
  gWirelessMessages[0].Priority = 7;
  // Status 12 is 8+4, a call with battery low. The second message goes to device 0003 and needs
  // this switch.
  gWirelessMessages[0].ReportLowBattery = vb::kTrue;
  ProcessWirelessStatus(0, 12, 5, false, 0, 0);
  EXPECT_EQ(TakeQueued(), (Files{"0001_PW001.NP7|Help in room 1^_-_^",
                                 "0003_PW001.NP7|Low Battery - Wireless Device 001 - Room 1.^_-_^"}));
}

// Status 9 is 8+1, and the 1 outweighs the call: nothing is queued and no alarm opens. The event
// time moves, but the activity time moves only once ResetNoActivityBySecondary is set.
TEST_F(WirelessEvents, SupervisionBitMakesAStatusReport) {
  Pass(std::chrono::seconds(30));
  ProcessWirelessStatus(0, 9, 5, false, 0, 0);
  EXPECT_EQ(TakeQueued(), Files{});
  EXPECT_FALSE(State(1).AlarmActive);
  EXPECT_EQ(QuoteTime(State(1).LastEventTime), "01/05/2026 09:00:30");
  EXPECT_EQ(QuoteTime(State(1).LastActivityTime), "01/05/2026 09:00:00");
  gWirelessMessages[0].ResetNoActivityBySecondary = vb::kTrue;
  ProcessWirelessStatus(0, 1, 5, false, 0, 0);
  EXPECT_EQ(QuoteTime(State(1).LastActivityTime), "01/05/2026 09:00:30");
}

// Two notices are independent: ReportCancel sends one to device 0002, an elevation already sent
// brings one to 0004. Outside the plan neither goes out, yet the alarm and elevation flags are
// cleared in all four cases.
TEST_F(WirelessEvents, CancelNotices) {
  WirelessTriggerRecord& t = gWirelessMessages[0];
  struct Case {
    bool reportCancel, elevationSent, insidePlan;
    Files want;
  } cases[] = {
      {true, false, true, {"0002_PW001.NP5|Cancel - Help in room 1 [Receiver ID: 3]^_-_^"}},
      {true, true, true,
       {"0002_PW001.NP5|Cancel - Help in room 1 [Receiver ID: 3]^_-_^",
        "0004_PW001.NP5|Cancel - Help in room 1 [Receiver ID: 3]^_-_^"}},
      {false, true, true, {"0004_PW001.NP5|Cancel - Help in room 1 [Receiver ID: 3]^_-_^"}},
      {true, true, false, {}},
  };
  for (const auto& c : cases) {
    t.ReportCancel = vb::Bool16(c.reportCancel);
    t.ElevateCalls = vb::kTrue;
    t.ActivationPlan = c.insidePlan ? 1 : 4;
    t.ActiveDays = 127;
    // The cancel of the previous case cleared these flags, so each case has to set them again.
    State(1).AlarmActive = true;
    State(1).Elevated = State(1).ElevationSent = c.elevationSent;
    ProcessWirelessStatus(0, 0, 5, false, 0, 3);
    EXPECT_EQ(TakeQueued(), c.want) << c.reportCancel << c.elevationSent << c.insidePlan;
    EXPECT_FALSE(State(1).AlarmActive);
    EXPECT_FALSE(State(1).Elevated);
    EXPECT_FALSE(State(1).ElevationSent);
  }
}

// The fourth argument set to true closes the alarm without touching LastEventTime; with false the
// same cancel moves it on by the ten seconds passed.
TEST_F(WirelessEvents, CancelWithKeptTimes) {
  const std::string before = QuoteTime(State(1).LastEventTime);
  Pass(std::chrono::seconds(10));
  State(1).AlarmActive = true;
  ProcessWirelessStatus(0, 0, 5, true, 0, 0);
  EXPECT_FALSE(State(1).AlarmActive);
  EXPECT_EQ(QuoteTime(State(1).LastEventTime), before);
  ProcessWirelessStatus(0, 0, 5, false, 0, 0);
  EXPECT_EQ(QuoteTime(State(1).LastEventTime), "01/05/2026 09:00:10");
}

// An inactive trigger still opens the alarm in its state; just the message is left out. The table
// then shows which pager numbers can be called at all.
TEST_F(WirelessEvents, InactiveTriggersAndTargetsOpenTheCallWithoutAlert) {
  gWirelessMessages[0].Active = "N";
  ProcessWirelessStatus(0, 8, 5, false, 0, 0);
  EXPECT_TRUE(State(1).AlarmActive);
  EXPECT_EQ(TakeQueued(), Files{});

  struct Case {
    std::string device;
    Files want;
  } cases[] = {
      {"0000", {"0000_PW001.NP5|Help in room 1^_-_^"}},  // the built-in default device
      {"    ", {}},
      {"12AB", {}},
      {"0009", {}},  // no such device
      {"0006", {}},  // a deleted device
  };
  DeviceRecord deleted = Device(6, "4", "2", "W");
  deleted.Deleted = "Y";
  // The record must be stored before the loop, otherwise "0006" would be merely a missing device
  // like "0009".
  Save(deleted);
  gWirelessMessages[0].Active = "Y";
  for (const auto& c : cases) {
    gWirelessMessages[0].PagerNo = c.device;
    ProcessWirelessStatus(0, 8, 5, false, 0, 0);
    EXPECT_EQ(TakeQueued(), c.want) << c.device;
  }
}

TEST_F(WirelessEvents, DeviceDefaultsLeaveTheAlarmTextEmpty) {
  // An old text is put in first, so the empty text at the end proves that the call overwrote it.
  State(1).AlarmText = "earlier";
  gWirelessMessages[0].UseDeviceDefaults = "Y";
  ProcessWirelessStatus(0, 8, 5, false, 0, 0);
  const Files q = TakeQueued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].find("Help"), std::string::npos) << q[0];
  EXPECT_EQ(State(1).AlarmText, "");
}

// Event numbers are not status bits here: 1, 2 and 6 are calls, 5 a cancel, 11 battery low, 12
// tamper. The locator text appears in calls and cancels but not in the two warnings.
TEST_F(WirelessEvents, ButtonsCarryLocatorAndReceiver) {
  Locator(5, "Lobby");
  Locator(6, "Kitchen", false);
  WirelessTriggerRecord& t = gWirelessMessages[0];
  t.ReportLowBattery = vb::kTrue;
  t.ResetNoActivityBySecondary = vb::kTrue;
  ProcessWirelessButton(0, 2, 4, false, 5, 0, 12);
  ProcessWirelessButton(0, 6, 4, false, 6, 0, 0);
  // A locator beyond the table adds no bracket, and the call still goes out.
  ProcessWirelessButton(0, 1, 4, false, 21, 0, 0);
  // The list is sorted, not in order of sending: a space sorts before "^", so the text with
  // brackets comes first.
  EXPECT_EQ(TakeQueued(), (Files{"0001_PW001.NP4|Help in room 1 [Lobby] [Receiver ID: 12]^_-_^",
                                 "0001_PW001.NP4|Help in room 1^_-_^", "0001_PW001.NP4|Help in room 1^_-_^"}));
  EXPECT_NE(ErrorLog().find("Locator 21"), std::string::npos);

  Pass(std::chrono::seconds(20));
  const std::string lastEvent = QuoteTime(State(1).LastEventTime);
  ProcessWirelessButton(0, 11, 4, false, 5, 1, 3);
  ProcessWirelessButton(0, 12, 4, false, 0, 0, 0);
  EXPECT_EQ(TakeQueued(), (Files{"0003_PW001.NP4|Low Battery - Wireless Device 001 - Room 1 [Repeater ID: 3].^_-_^",
                                 "0003_PW001.NP4|Tamper Warning - Wireless Device 001 - Room 1.^_-_^"}));
  // Warnings leave the event time alone. The activity time moves because
  // ResetNoActivityBySecondary was set above.
  EXPECT_EQ(QuoteTime(State(1).LastEventTime), lastEvent);
  EXPECT_EQ(QuoteTime(State(1).LastActivityTime), "01/05/2026 09:00:20");

  ProcessWirelessButton(0, 5, 4, false, 5, 0, 0);
  t.ReportCancel = vb::kTrue;
  // Two cancels are sent but one notice is expected, since ReportCancel was still off for the
  // first. The alarm is set open again so that the second has a call to end.
  State(1).AlarmActive = true;
  ProcessWirelessButton(0, 5, 4, false, 5, 0, 0);
  EXPECT_EQ(TakeQueued(), (Files{"0002_PW001.NP4|Cancel - Help in room 1 [Lobby]^_-_^"}));
  ProcessWirelessButton(0, 7, 4, false, 0, 0, 0);  // not an event number
  EXPECT_EQ(TakeQueued(), Files{});
}

// The trigger table has 20 entries, so indexes 25 and -1 lie outside it and are logged. With
// priority 300 the alarm is opened before the failure, so the state stays changed although no
// message is queued.
TEST_F(WirelessEvents, FailuresAreLoggedAndDropTheRest) {
  ProcessWirelessStatus(25, 8, 5, false, 0, 0);
  EXPECT_NE(ErrorLog().find("ID134"), std::string::npos);
  ProcessWirelessStatus(0, 8, 300, false, 0, 0);  // a priority that is no byte
  EXPECT_TRUE(State(1).AlarmActive);
  EXPECT_EQ(TakeQueued(), Files{});
  ProcessWirelessButton(-1, 1, 5, false, 0, 0, 0);
  EXPECT_NE(ErrorLog().find("ID150"), std::string::npos);
}

// Type 0 is the receiver itself and 1 a repeater; another type gives an empty label. 16777215 is
// the largest number three bytes can hold.
TEST(ReceiverLabel, ByType) {
  EXPECT_EQ(GetReceiverLabel(0, 1234), "Receiver ID: 1234");
  EXPECT_EQ(GetReceiverLabel(1, 16777215), "Repeater ID: 16777215");
  EXPECT_EQ(GetReceiverLabel(2, 5), "");
}

}  // namespace
}  // namespace orv::test

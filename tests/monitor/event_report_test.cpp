// Live event reporting: the rows, colours, plan decisions, state changes and
// the relayed copy for each kind of event.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "core/log.h"
#include "core/vb.h"
#include "monitor/activity.h"
#include "monitor_fixture.h"

namespace orv::test {
namespace {

using C = EventStateChange;

// Builds an expected state change about one alarm point or pendant. The index counts from zero, so
// alarm point 7 is index 6 and pendant 3 is index 2. Fields that have no argument here, such as
// port, position and when, keep their defaults and take part in the comparison with those values.
C Change(C::Kind k, int index, bool on = false, int bits = 0) {
  C c{k};
  c.index = index;
  c.on = on;
  c.bits = bits;
  return c;
}

// Builds the expected change for an alarm value fed into a serial port's input. The port counts
// from one, the index from zero, and the position is the point's place within the port's own
// range, from one. Point 7 on port 4, whose range starts at 5, gives index 6 and position 7 - 5 +
// 1 = 3.
C Input(int port, int index, int position, char v) {
  C c{C::kSetAlarmInput};
  c.port = port;
  c.index = index;
  c.position = position;
  c.value = v;
  return c;
}

// What the copy written for the standby must hold. Only these six fields are compared; the date,
// event kind, device number and user tag of the copy are not checked.
struct Relayed {
  uint8_t reportedBy;
  std::string source;
  int32_t sourceId;
  std::string message;
  bool planActive;
  bool fromEncoder;
};

// One event and everything reporting it should cause. The table fills the members by position, so
// a new member belongs at the end with a default, or every entry has to be changed.
struct Case {
  const char* name;
  EventRecord event;
  // Columns 1 to 5 after the date (source, type, ID, status) and the colour;
  // nullopt: nothing shown.
  std::optional<std::array<std::string, 4>> row;
  // Read only when a row is expected; entries without a row pass 0 as a filler.
  uint32_t colour;
  bool onPanel;
  // With nullopt, no activity file may be written at all.
  std::optional<Relayed> relayed;
  // Compared in order as well as content. This is checked even when no row is expected, because an
  // event can alter state without being shown.
  std::vector<C> changes;
  // Runs just before the report. Whatever it does to the active triggers lasts for that one case.
  std::function<void()> setup = nullptr;
};

class ReportTable : public MonitorTest {
 protected:
  // The base fixture is set up first, then the shared scene: both windows open, a few ports
  // described, and one alarm point and one pendant with their plan in force. Tests that need
  // something else switch it off themselves.
  void SetUp() override {
    MonitorTest::SetUp();
    gMonitorOn = true;
    gControlPanelOpen = true;
    // The table index is the port number less one, so this describes port 3. A page with source
    // "PC003" shows this text as its source and is relayed with source ID 3.
    gSerialPorts[2].Description = "Nurse call";
    // Port 2 an input, port 5 an input and output: each named by number and protocol.
    gSerialPorts[1].Protocol = "03", gSerialPorts[1].CommType = "1";
    // Rows for this port read "Serial Port 5, Widearea". A number outside the table, such as 900,
    // falls back to the plain "Serial Port Data Stream".
    gSerialPorts[4].Protocol = "04", gSerialPorts[4].CommType = "3";
    // Port 4 serves alarm points 5..12, port 6 points 10..20.
    gSerialPorts[3].AlarmStart = 5, gSerialPorts[3].AlarmCount = 8;
    // Points 5..20 are thus served by some port, and point 40 by none, which is why the encoder's
    // alarm 40 leaves no trace. Moving either range changes the ports and positions the cases
    // expect.
    gSerialPorts[5].AlarmStart = 10, gSerialPorts[5].AlarmCount = 11;
    // Entry 3 is pendant 4. An encoder event carrying 123456 as its source ID has to match this
    // code despite the leading zero, and is then shown as "004" and relayed with source ID 4.
    gWirelessMessages[3].DeviceCode = "0123456";
    // Zero-based: index 6 is alarm point 7, the only point with its plan in force. Points 5 and 8
    // in the cases are outside their plan.
    activeAlarms = {6, 7 - 1};
    // Index 2 is pendant 3. Pendants 4, 5 and 6 are outside their plan unless a case's setup adds
    // them.
    activeTriggers = {2, 3 - 1};
  }
};

TEST_F(ReportTable, EachBranchGivesItsRowPlanStateAndRelay) {
  const std::string tag = " [operator]              ";  // as stored: 25 characters
  const Relayed unchangedPage{2, "PN000", 0, "Hello", true, false};
  // Some rules run through the table. Line breaks are dropped from the row but kept in the relayed
  // message. Server pages show the device number with four digits (42 as "0042"), while source IDs
  // and encoder pages use three (12 as "012"). Operator actions count as inside the plan whatever
  // the active sets say: "V" on point 8 and "O" on pendant 9 both reach the panel. Encoder alarms
  // and pendants are relayed as the server's own events, with source "3" becoming "54" and "4"
  // becoming "55".
  std::vector<Case> cases = {
      {"operator page", Event(2, 2, "PN000", 0, 42, "Hello"),
       std::array<std::string, 4>{"Network", "Standard Device", "0042", "Hello"}, kColourBlue, true, unchangedPage, {}},
      {"page to device 0 has no ID", Event(2, 2, "PN000", 0, 0, "Hi"),
       std::array<std::string, 4>{"Network", "Standard Device", "", "Hi"}, kColourBlue, true,
       Relayed{2, "PN000", 0, "Hi", true, false}, {}},
      {"serial page takes its port from the code", Event(2, 2, "PC003", 0, 7, "Bed 4\r\nnow"),
       std::array<std::string, 4>{"Nurse call", "Standard Device", "0007", "Bed 4now"}, kColourBlue, true,
       Relayed{2, "PC003", 3, "Bed 4\r\nnow", true, false}, {}},
      {"supervision request stays off the panel", Event(2, 2, "PN000", 0, 42, "QS01"),
       std::array<std::string, 4>{"Network", "Standard Device", "0042", "Supervision Status Request"}, kColourBlue,
       false, Relayed{2, "PN000", 0, "QS01", false, false}, {}},
      {"settings request", Event(2, 2, "PN000", 0, 42, "QS11"),
       std::array<std::string, 4>{"Network", "Standard Device", "0042", "Device Settings and Configuration Request"},
       kColourBlue, false, Relayed{2, "PN000", 0, "QS11", false, false}, {}},
      // A failed page: its reason (the code in SourceID) in words before the
      // page, dark red; a code of no reason shows the page alone.
      {"page failed, device not available", Event(2, 2, "PF000", 1, 42, "Hello"),
       std::array<std::string, 4>{"NA/Failed", "Standard Device", "0042", "Device N/A - Hello"}, kColourDarkRed,
       true, Relayed{2, "PF000", 1, "Hello", true, false}, {}},
      {"page failed, no transmitter", Event(2, 2, "PF000", 2, 42, "Hello"),
       std::array<std::string, 4>{"NA/Failed", "Standard Device", "0042", "TX N/A - Hello"}, kColourDarkRed, true,
       Relayed{2, "PF000", 2, "Hello", true, false}, {}},
      {"page failed, no connection", Event(2, 2, "PF000", 3, 42, "Hello"),
       std::array<std::string, 4>{"NA/Failed", "Standard Device", "0042", "No Connect - Hello"}, kColourDarkRed,
       true, Relayed{2, "PF000", 3, "Hello", true, false}, {}},
      {"page failed, reason unknown", Event(2, 2, "PF000", 0, 42, "Hello"),
       std::array<std::string, 4>{"NA/Failed", "Standard Device", "0042", "Hello"}, kColourDarkRed, true,
       Relayed{2, "PF000", 0, "Hello", true, false}, {}},
      {"failed supervision request", Event(2, 2, "PF000", 1, 42, "QS01"),
       std::array<std::string, 4>{"NA/Failed", "Standard Device", "0042", "Device N/A - Supervision Status Request"},
       kColourDarkRed, false, Relayed{2, "PF000", 1, "QS01", false, false}, {}},
      {"serial input line", Event(2, 1, "56", 2, 0, "abc\r\ndef"),
       std::array<std::string, 4>{"Serial Port 2, Data Stream Analyzer", "Standard Device", "002", "abcdef"},
       kColourDarkGrey, false, Relayed{2, "56", 2, "abc\r\ndef", false, false}, {}},
      {"state of an input and output port", Event(2, 1, "56", 5, 0, "Open again"),
       std::array<std::string, 4>{"Serial Port 5, Widearea", "Standard Device", "005", "Open again"}, kColourDarkGrey,
       false, Relayed{2, "56", 5, "Open again", false, false}, {}},
      {"a port the table does not hold", Event(2, 1, "56", 900, 0, "x"),
       std::array<std::string, 4>{"Serial Port Data Stream", "Standard Device", "900", "x"}, kColourDarkGrey, false,
       Relayed{2, "56", 900, "x", false, false}, {}},
      {"alarm on, plan in force", Event(2, 1, "54", 7, 0, "1"),
       std::array<std::string, 4>{"Alarm Point", "Alarm", "007", "Status Report: Alarm On"}, kColourDarkRed, true,
       Relayed{2, "54", 7, "1", true, false}, {Change(C::kClearAlarmPanelFlags, 6)}},
      {"alarm off, plan not in force", Event(2, 1, "54", 8, 0, "0"),
       std::array<std::string, 4>{"Alarm Point", "Alarm", "008", "Status Report: Alarm Off"}, kColourGreen, false,
       Relayed{2, "54", 8, "0", false, false}, {}},
      {"alarm point 0", Event(2, 1, "54", 0, 0, "1"), std::nullopt, 0, false, std::nullopt, {}},
      {"alarm point above the capacity", Event(2, 1, "54", 101, 0, "1"), std::nullopt, 0, false, std::nullopt, {}},
      {"operator confirms an alarm outside its plan", Event(2, 1, "54", 8, 0, "V"),
       std::array<std::string, 4>{"Alarm Point", "Alarm", "008", "Status Report: Confirmed by Operator [operator]"},
       kColourGreen, true, Relayed{2, "54", 8, "V", true, false}, {}},
      {"pendant call", Event(2, 1, "55", 3, 0, "N"),
       std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter", "Wireless Pendant / Compact Transmitter",
                                  "003", "Status Report: Call"},
       kColourDarkRed, true, Relayed{2, "55", 3, "N", true, false}, {Change(C::kClearPendantPanelFlags, 2)}},
      {"pendant battery low outside its plan", Event(2, 1, "55", 5, 0, "B"),
       std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter", "Wireless Pendant / Compact Transmitter",
                                  "005", "Status Report: Battery Low"},
       kColourDarkRed, false, Relayed{2, "55", 5, "B", false, false}, {}},
      {"pendant cancelled by code", Event(2, 1, "55", 3, 0, "D1234567"),
       std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter", "Wireless Pendant / Compact Transmitter",
                                  "003", "Status Report: Call Canceled by Pendant Code 1234567"},
       kColourGreen, true, Relayed{2, "55", 3, "D1234567", true, false}, {}},
      {"pendant closed by the operator", Event(2, 1, "55", 9, 0, "O"),
       std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter", "Wireless Pendant / Compact Transmitter",
                                  "009", "Status Report: Closed by Operator [operator]"},
       kColourGreen, true, Relayed{2, "55", 9, "O", true, false}, {}},
      {"trigger above the capacity", Event(2, 1, "55", 101, 0, "N"), std::nullopt, 0, false, std::nullopt, {}},
      {"scheduled paging", Event(2, 1, "57", 4, 0, "x"),
       std::array<std::string, 4>{"Scheduled Paging", "Standard Device", "004", "Scheduled Paging"}, kColourBlue, true,
       Relayed{2, "57", 4, "x", true, false}, {}},
      {"other source of the server", Event(2, 1, "PS000", 0, 0, "x"),
       std::array<std::string, 4>{"", "", "", ""}, kColourBlue, false, Relayed{2, "PS000", 0, "x", false, false}, {}},
      {"encoder alarm outside its plan becomes an alarm of this server", Event(1, 1, "3", 5, 0, "1"),
       std::array<std::string, 4>{"Alarm Point", "Alarm", "005", "Status Report: Alarm On"}, kColourDarkRed, false,
       Relayed{2, "54", 5, "1", false, true}, {}},
      {"encoder alarm inside its plan feeds the port's input", Event(1, 1, "3", 7, 0, "1"), std::nullopt, 0, false,
       std::nullopt, {Change(C::kClearAlarmPanelFlags, 6), Input(4, 6, 3, '1')}},
      {"encoder alarm off inside its plan", Event(1, 1, "3", 7, 0, "0"), std::nullopt, 0, false, std::nullopt,
       {Input(4, 6, 3, '0')}},
      {"encoder alarm of no port", Event(1, 1, "3", 40, 0, "1"), std::nullopt, 0, false, std::nullopt, {}},
      {"encoder pendant cancel", Event(1, 1, "4", 3, 0, "0"),
       std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter", "Wireless Pendant / Compact Transmitter",
                                  "003", "Status Report: Call Canceled (External Encoder)"},
       kColourGreen, true, Relayed{2, "55", 3, "C", true, true}, {Change(C::kSetPendantAlarm, 2, false)}},
      {"encoder pendant call", Event(1, 1, "4", 3, 0, "1"),
       std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter", "Wireless Pendant / Compact Transmitter",
                                  "003", "Status Report: Call (External Encoder)"},
       kColourDarkRed, true, Relayed{2, "55", 3, "N", true, true},
       {Change(C::kClearPendantPanelFlags, 2), Change(C::kSetPendantAlarm, 2, true)}},
      {"encoder pendant tamper outside its plan", Event(1, 1, "4", 6, 0, "T"),
       std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter", "Wireless Pendant / Compact Transmitter",
                                  "006", "Status Report: Tamper (External Encoder)"},
       kColourBlack, false, Relayed{2, "55", 6, "T", false, true}, {}},
      {"encoder pendant by code", Event(1, 1, ":", 123456, 0, "N"),
       std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter", "Wireless Pendant / Compact Transmitter",
                                  "004", "Status Report: Call"},
       kColourDarkRed, false, Relayed{2, "55", 4, "N", false, false},
       {[] {
         // Built in a lambda because Change() takes no time. With the plan not in force, the only
         // state change is the pendant's last event time, which is the event's own date: 46027.375
         // is 9:00, as 0.375 of a day is 9 hours.
         C c{C::kSetPendantLastEvent};
         c.index = 3;
         c.when = 46027.375;
         return c;
       }()}},
      {"encoder pendant by unknown code", Event(1, 1, ":", 999, 0, "N"), std::nullopt, 0, false, std::nullopt, {}},
      {"encoder line input", Event(1, 1, "1", 2, 0, "x"),
       std::array<std::string, 4>{"Line", "", "002", " (External Encoder)"}, kColourBlue, false,
       Relayed{1, "1", 2, "x", false, false}, {}},
      {"encoder data stream", Event(1, 1, "5", 3, 0, "a\r\nb"),
       std::array<std::string, 4>{"Serial Port Data Stream", "Standard Device", "003", "ab (External Encoder)"},
       kColourDarkGrey, false, Relayed{1, "5", 3, "a\r\nb", false, false}, {}},
      {"encoder page", Event(1, 2, "2", 0, 12, "Hello\r\nall"),
       std::array<std::string, 4>{"Keyboard", "Standard Device", "012", "Helloall (External Encoder)"}, kColourBlue,
       true, Relayed{1, "2", 0, "Hello\r\nall", true, false}, {}},
      {"encoder status of an unknown source character", Event(1, 1, "A", 3, 0, "x"),
       std::array<std::string, 4>{"", "", "", ""}, kColourBlue, false, Relayed{1, "A", 3, "x", false, false}, {}},
      {"encoder page of an unknown source character", Event(1, 2, "\xE9", 0, 5, "x"),
       std::array<std::string, 4>{"", "Standard Device", "005", "x (External Encoder)"}, kColourBlue, false,
       Relayed{1, "\xE9", 5, "x", false, false}, {}},  // source number 185: digits 3 to 5 give the ID
      {"encoder time sync page", Event(1, 2, "6", 0, 12, "x"),
       std::array<std::string, 4>{"Time Sync", "Standard Device", "012", "Time Sync (External Encoder)"}, kColourBlue,
       false, Relayed{1, "6", 0, "x", false, false}, {}},
  };
  // The encoder reports by pendant code with the trigger's plan in force.
  Case byCode{"encoder pendant by code inside its plan", Event(1, 1, ":", 123456, 0, "N"),
              std::array<std::string, 4>{"Wireless Pendant / Compact Transmitter",
                                         "Wireless Pendant / Compact Transmitter", "004", "Status Report: Call"},
              kColourDarkRed, true, Relayed{2, "55", 4, "N", true, false},
              {Change(C::kClearPendantPanelFlags, 3), Change(C::kProcessWirelessStatus, 3, false, 8)},
              [this] { activeTriggers.insert(3); }};
  // This differs from the table's by-code case only in having index 3 active. The pendant's panel
  // flags are then cleared and its wireless status processed, in place of the last event time
  // being set, and the row reaches the panel too.
  cases.push_back(byCode);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded rows, the changes and the activity files all outlive a report, so each is
    // emptied first. Otherwise the counts below would include earlier cases.
    monitor.rows.clear();
    panel.rows.clear();
    changes.clear();
    for (const auto& f : ActivityFiles()) std::remove((data + "/Activity/" + f).c_str());
    // Saved before the setup runs, so that a trigger added there can be taken out again.
    const auto savedTriggers = activeTriggers;
    if (c.setup) c.setup();
    // Several events are relayed with a different source or source ID. The copy shows that such
    // rewriting happens on a record other than the one passed in.
    const EventRecord before = c.event;

    ReportEventToMonitors(c.event);

    // Restored straight after the report, ahead of the checks, so that neither the continue nor a
    // failed assertion can skip it.
    activeTriggers = savedTriggers;
    EXPECT_EQ(c.event.ToBytes().bytes(), before.ToBytes().bytes());  // the caller's record is untouched
    EXPECT_EQ(changes, c.changes);
    // Nothing shown also means nothing relayed. The continue keeps the code below from reading a
    // first row that does not exist.
    if (!c.row) {
      EXPECT_TRUE(monitor.rows.empty());
      EXPECT_TRUE(panel.rows.empty());
      EXPECT_TRUE(ActivityFiles().empty());
      continue;
    }
    // An assertion that stops the test, because the next line reads the first row. The remaining
    // cases then do not run; the trace names the case that failed.
    ASSERT_EQ(monitor.rows.size(), 1u);
    const EventRow& r = monitor.rows[0];
    EXPECT_EQ(r.texts[0], "01/05/26 09:00:00 AM");
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ((std::array<std::string, 4>{r.texts[1], r.texts[2], r.texts[3], r.texts[4]}), *c.row);
    EXPECT_EQ(r.texts[5], "");
    // The last column repeats the type from column 2, even where that is empty.
    EXPECT_EQ(r.texts[6], r.texts[2]);
    EXPECT_EQ(r.colour, c.colour);
    EXPECT_EQ(panel.rows.size(), c.onPanel ? 1u : 0u);
    // The count check above does not stop the test, so the emptiness test guards the access to the
    // first panel row.
    if (c.onPanel && !panel.rows.empty()) {
      EXPECT_EQ(panel.rows[0], r);
    }
    const auto files = ActivityFiles();
    // One report writes exactly one file. This must hold before files[0] is read.
    ASSERT_EQ(files.size(), c.relayed ? 1u : 0u);
    if (!c.relayed) continue;
    const EventRecord out = ReadActivityFile(data + "/Activity/" + files[0]);
    EXPECT_EQ(out.ReportedBy, c.relayed->reportedBy);
    // The source is stored padded with blanks to its fixed width; EventText gives it back without
    // them, so "54" compares equal.
    EXPECT_EQ(EventText(out.Source), c.relayed->source);
    // The ID may differ from the event's own: "PC003" with ID 0 is relayed as 3, and pendant code
    // 123456 as 4.
    EXPECT_EQ(out.SourceID, c.relayed->sourceId);
    EXPECT_EQ(EventText(out.Message), c.relayed->message);
    // The flags are 16-bit Visual Basic booleans, where true is -1, so the expected bool is
    // converted before comparing.
    EXPECT_EQ(out.PlanActive, vb::Bool16(c.relayed->planActive));
    EXPECT_EQ(out.FromEncoder, vb::Bool16(c.relayed->fromEncoder));
  }
}

// On a server that is not the master, alarm and pendant events must also set the input or alarm
// state itself. The same "54" event for point 7 only clears the panel flags on the master.
TEST_F(ReportTable, StandbyTracksRelayedAlarmsAndPendantsAndNeverRelays) {
  gIsMasterServer = false;
  ReportEventToMonitors(Event(2, 1, "54", 7, 0, "1"));
  ReportEventToMonitors(Event(2, 1, "55", 3, 0, "N"));
  ReportEventToMonitors(Event(2, 1, "55", 3, 0, "D0000001"));
  ReportEventToMonitors(Event(2, 1, "55", 3, 0, "C"));
  // The alarm clears its flags and then sets input 3 of port 4. The call "N" clears the pendant's
  // flags and switches its alarm on. "D0000001" and "C" each switch it off, the second even though
  // it is already off, and neither clears flags.
  EXPECT_EQ(changes, (std::vector<C>{Change(C::kClearAlarmPanelFlags, 6), Input(4, 6, 3, '1'),
                                     Change(C::kClearPendantPanelFlags, 2), Change(C::kSetPendantAlarm, 2, true),
                                     Change(C::kSetPendantAlarm, 2, false), Change(C::kSetPendantAlarm, 2, false)}));
  EXPECT_EQ(monitor.rows.size(), 4u);
  EXPECT_TRUE(ActivityFiles().empty());
}

// The same event is reported twice with only the details setting changed, so the setting alone
// accounts for the row. The pendant's plan is in force here, which shows that it is the kind of
// event that keeps it off the panel.
TEST_F(ReportTable, SupervisionCallsAreListedOnlyWithDetailsAndNeverOnThePanel) {
  ReportEventToMonitors(Event(2, 1, "55", 3, 0, "S"));
  EXPECT_TRUE(monitor.rows.empty());
  monitor.details = true;
  ReportEventToMonitors(Event(2, 1, "55", 3, 0, "S"));
  ASSERT_EQ(monitor.rows.size(), 1u);
  EXPECT_EQ(monitor.rows[0].texts[4], "Status Report: Supervision Call [Detailed Event Information: S]");
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_EQ(ActivityFiles().size(), 2u);  // relayed either way
}

// With both windows closed the relay stops as well, unlike windows that are open but hidden or not
// updating, where the copy is still written. Clearing the panel flags does not depend on either
// window.
TEST_F(ReportTable, ClosedWindowsShowAndRelayNothingButStateStillChanges) {
  gMonitorOn = false;
  gControlPanelOpen = false;
  ReportEventToMonitors(Event(2, 1, "54", 7, 0, "1"));
  EXPECT_TRUE(monitor.rows.empty());
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_TRUE(ActivityFiles().empty());
  EXPECT_EQ(changes, std::vector<C>{Change(C::kClearAlarmPanelFlags, 6)});
}

// The first page gives one row and one beep, and the hidden panel gets nothing. With updating off,
// the second page adds neither row nor beep, yet both pages are relayed.
TEST_F(ReportTable, RowsGoOnlyToVisibleWindowsAndTheSoundBeeps) {
  monitor.sound = true;
  panel.visible = false;
  ReportEventToMonitors(Event(2, 2, "PN000", 0, 1, "a"));
  monitor.update = false;
  ReportEventToMonitors(Event(2, 2, "PN000", 0, 1, "b"));
  EXPECT_EQ(monitor.rows.size(), 1u);
  EXPECT_EQ(sim.beeps, 1);
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_EQ(ActivityFiles().size(), 2u);
}

TEST_F(ReportTable, APrinterFaultIsLoggedAndTheEventStillReachesThePanelAndTheStandby) {
  // A printer whose every operation succeeds except printing text, so the fault arises in the
  // middle of reporting.
  struct BrokenPrinter : EventPrinter {
    void setFontSize(double) override {}
    void setBold(bool) override {}
    double currentX() const override { return 0; }
    double currentY() const override { return 0; }
    void setCurrentX(double) override {}
    void setCurrentY(double) override {}
    // A page of ordinary, non-zero size, so that layout sums have room to work with before print()
    // is reached.
    double pageWidth() const override { return 12000; }
    double pageHeight() const override { return 16000; }
    void print(const std::string&) override { throw std::runtime_error("Printer error: out of paper"); }
    void drawLine(double, double, double, double) override {}
    void newPage() override {}
    void endDoc() override {}
  } broken;
  SetOnlinePrinter(&broken);
  // Printing has to be switched on as well as a printer being set, so that the row is sent to it.
  monitor.printout = true;
  ReportEventToMonitors(Event(2, 2, "PN000", 0, 42, "Hello"));
  EXPECT_EQ(monitor.rows.size(), 1u);
  EXPECT_EQ(panel.rows.size(), 1u);
  EXPECT_EQ(ActivityFiles().size(), 1u);
  const std::string log = LogText();
  EXPECT_NE(log.find("ID131"), std::string::npos);
  // The text of the exception itself must reach the log, not just the error's ID.
  EXPECT_NE(log.find("out of paper"), std::string::npos);
}

// The failure has to be caught inside ReportEventToMonitors, since an exception leaving it would
// fail the test. It is logged under the same ID as the printer fault, and no row is left behind.
TEST_F(ReportTable, AnUnreadableRecordIsLoggedAndNothingThrown) {
  ReportEventToMonitors(Event(1, 1, "", 3, 0, "1"));
  EXPECT_TRUE(monitor.rows.empty());
  EXPECT_NE(LogText().find("ID131"), std::string::npos);
}

}  // namespace
}  // namespace orv::test

// The status pass as a table of cases (alarm points through the ports,
// wireless triggers, automatic and manual indicators, the operator's flags),
// and Confirm Alert and Close Event with the events they report.
#include "panel/indicator_status.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "monitor/event_report.h"
#include "panel/panel_fixture.h"

namespace orv::test {
namespace {

struct PassCase {
  const char* name;
  int indicatorType;  // 1 device, 2 event trigger
  int triggerType;    // 1 alarm point, 2 wireless, 3 data stream
  int target;         // alarm point or trigger number
  bool autoStatus;
  bool active;
  char input;         // the alarm input's character, or the pendant's AlarmActive ('1' on)
  bool confirmed, closed, announced;
  bool master, module;
  // Expected after one pass.
  int activeCount, newCount;
  bool blinkedOff;  // text emptied and ghosted
  bool announcedAfter;
};

const PassCase kCases[] = {
    // name                         type trig tgt auto  act   in   conf   closed ann    master module act new off   ann
    {"NewAlarmOnPoint",              2, 1, 20, true,  true,  '1', false, false, false, true,  true,  1, 1, true,  true},
    {"FirstInputOfTheModule",        2, 1, 17, true,  true,  '1', false, false, false, true,  true,  1, 1, true,  true},
    {"ConfirmedStillBlinks",         2, 1, 20, true,  true,  '1', true,  false, true,  true,  true,  0, 0, true,  true},
    {"ClosedIsSteady",               2, 1, 20, true,  true,  '1', true,  true,  true,  true,  true,  0, 0, false, true},
    {"AnnouncedCountsNotNew",        2, 1, 20, true,  true,  '1', false, false, true,  true,  true,  1, 0, true,  true},
    {"InputNormalAutomatic",         2, 1, 20, true,  true,  '0', false, false, false, true,  true,  0, 0, false, false},
    {"InputNormalManualPending",     2, 1, 20, false, true,  '0', false, false, false, true,  true,  1, 1, true,  true},
    {"StartUpFlagsManual",           2, 1, 20, false, true,  '0', true,  true,  false, true,  true,  0, 0, false, false},
    {"OtherCharacterIsNormal",       2, 1, 20, true,  true,  'x', false, false, false, true,  true,  0, 0, false, false},
    {"InactiveNeverBlinks",          2, 1, 20, true,  false, '1', false, false, false, true,  true,  0, 0, false, false},
    {"MasterShowsModuleNotWatched",  2, 1, 20, true,  true,  '1', false, false, false, true,  false, 0, 0, false, false},
    {"StandbyExaminesEveryPort",     2, 1, 20, true,  true,  '1', false, false, false, false, false, 1, 1, true,  true},
    {"PointOutsideTheModule",        2, 1, 25, true,  true,  '1', false, false, false, true,  true,  0, 0, false, false},
    {"NewPendantAlarm",              2, 2, 7,  true,  true,  '1', false, false, false, true,  true,  1, 1, true,  true},
    {"PendantClosed",                2, 2, 7,  true,  true,  '1', true,  true,  true,  true,  true,  0, 0, false, true},
    {"PendantManualAfterCancel",     2, 2, 7,  false, true,  '0', true,  false, true,  true,  true,  0, 0, true,  true},
    {"DataStreamTriggerIgnored",     2, 3, 20, true,  true,  '1', false, false, false, true,  true,  0, 0, false, false},
    {"StandardDeviceIgnored",        1, 1, 20, true,  true,  '1', false, false, false, true,  true,  0, 0, false, false},
};

class StatusPassTest : public PanelTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(StatusPassTest, OnePass) {
  const PassCase& c = GetParam();
  gIsMasterServer = c.master;
  SetIndicator(5, c.indicatorType, c.triggerType, c.target, c.autoStatus, c.active, "Lobby");
  PortState& port = gPortStates[0];
  port.Module.answer = c.module ? EquipmentAnswer::kAnswers : EquipmentAnswer::kSilent;
  if (!c.master) {
    // A standby's port knows its alarm range only from its record.
    port.FirstAlarmPoint = 0;
    port.AlarmPointCount = 0;
    port.AlarmStates.clear();
    gSerialPorts[0].AlarmStart = 17;
    gSerialPorts[0].AlarmCount = 8;
  }
  bool inAlarm = c.input == '1';
  int point = c.target;
  if (c.triggerType == 1) {
    const int pos = point - 17;
    if (c.master && pos >= 0 && pos < 8) port.AlarmStates[static_cast<size_t>(pos)] = c.input;
  } else {
    gPendantStates[static_cast<size_t>(c.target - 1)].AlarmActive = inAlarm;
  }
  auto setFlags = [&](auto& st) {
    st.AlertConfirmed = c.confirmed;
    st.EventClosed = c.closed;
    st.AlarmAnnounced = c.announced;
  };
  if (c.triggerType == 2) setFlags(gPendantStates[static_cast<size_t>(c.target - 1)]);
  else setFlags(gAlarmPointStates[static_cast<size_t>(point - 1)]);

  IndicatorBoard board;
  FillBoard(board);
  if (!c.master) {
    // The standby's pass sizes the range; the relayed report sets the input.
    RunIndicatorStatusPass(board);
    ASSERT_EQ(port.AlarmStates, "00000000");
    ASSERT_EQ(port.FirstAlarmPoint, 17);
    port.AlarmStates[static_cast<size_t>(point - 17)] = c.input;
    setFlags(gAlarmPointStates[static_cast<size_t>(point - 1)]);
    board.items[0].text = "Lobby";
    board.items[0].ghosted = !c.active;
  }
  std::vector<int> changed;
  const StatusPassCounts counts = RunIndicatorStatusPass(board, [&](int i) { changed.push_back(i); });
  EXPECT_EQ(counts.active, c.activeCount);
  EXPECT_EQ(counts.newAlarms, c.newCount);
  ASSERT_EQ(board.items.size(), 1u);
  // The master shows a point behind a module that does not answer as not
  // watched: steady and ghosted, never by the module's last states.
  const bool notWatched = c.master && !c.module && c.triggerType == 1 && c.active;
  EXPECT_EQ(board.items[0].text.empty(), c.blinkedOff);
  EXPECT_EQ(board.items[0].ghosted, c.blinkedOff || !c.active || notWatched);
  const bool announced = c.triggerType == 2 ? gPendantStates[static_cast<size_t>(c.target - 1)].AlarmAnnounced
                                            : gAlarmPointStates[static_cast<size_t>(point - 1)].AlarmAnnounced;
  EXPECT_EQ(announced, c.announcedAfter);
  EXPECT_EQ(changed.empty(), !c.blinkedOff && !notWatched);
  // A blinking item comes back on the next pass.
  if (c.blinkedOff) {
    RunIndicatorStatusPass(board);
    EXPECT_EQ(board.items[0].text, "Lobby");
    EXPECT_FALSE(board.items[0].ghosted);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusPassTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The indicator of a point behind a module that falls silent shows it not
// watched, whatever the module said last (in alarm here), and follows its
// point again once the module answers: steady and whole for a normal input.
TEST_F(PanelTest, APointNotWatchedWhileItsModuleIsSilentIsFollowedAgainOnceItAnswers) {
  SetIndicator(5, 2, 1, 20, true, true, "Lobby");
  PortState& port = gPortStates[0];
  port.AlarmStates[3] = '1';
  ClearAlarmPointPanelFlags(19);
  IndicatorBoard board;
  FillBoard(board);
  RunIndicatorStatusPass(board);
  ASSERT_TRUE(board.items[0].text.empty()) << "an alarm blinks";
  port.Module.answer = EquipmentAnswer::kSilent;
  for (int pass = 0; pass < 2; ++pass) {
    const StatusPassCounts counts = RunIndicatorStatusPass(board);
    EXPECT_EQ(board.items[0].text, "Lobby");
    EXPECT_TRUE(board.items[0].ghosted);
    EXPECT_EQ(counts.active, 0);
  }
  port.Module.answer = EquipmentAnswer::kAnswers;
  port.AlarmStates[3] = '0';
  RunIndicatorStatusPass(board);
  EXPECT_EQ(board.items[0].text, "Lobby");
  EXPECT_FALSE(board.items[0].ghosted);
}

TEST_F(PanelTest, TwoIndicatorsOnOnePendantCountTwiceAnnounceOnce) {
  SetIndicator(1, 2, 2, 7);
  SetIndicator(9, 2, 2, 7);
  gPendantStates[6].AlarmActive = true;
  ClearPendantPanelFlags(6);
  IndicatorBoard board;
  FillBoard(board);
  const StatusPassCounts counts = RunIndicatorStatusPass(board);
  EXPECT_EQ(counts.active, 2);
  EXPECT_EQ(counts.newAlarms, 1);
  EXPECT_TRUE(board.items[0].text.empty());
  EXPECT_TRUE(board.items[1].text.empty());
}

TEST_F(PanelTest, BadTargetsWatchNothing) {
  // A target that is not a number, and numbers outside the tables.
  SetIndicator(1, 2, 1, 0);
  gIndicators[0].TargetID = "AB12";
  SetIndicator(2, 2, 2, 999);
  SetIndicator(3, 2, 1, 0);
  gPortStates[0].FirstAlarmPoint = 0;  // a damaged range starting at point 0
  gPortStates[0].AlarmStates = "11111111";
  for (auto& s : gPendantStates) s.AlarmActive = true;
  for (auto& s : gAlarmPointStates) s.AlertConfirmed = false;
  IndicatorBoard board;
  FillBoard(board);
  const StatusPassCounts counts = RunIndicatorStatusPass(board);
  EXPECT_EQ(counts.active, 0);
  for (const BoardItem& item : board.items) EXPECT_FALSE(item.text.empty());
}

TEST_F(PanelTest, ConfirmAndCloseSetTheFlagsAndReportOnce) {
  files::MakeDirs(data.file("MsgArchive/Alarm"));
  files::MakeDirs(data.file("MsgArchive/Wireless"));
  SetIndicator(1, 2, 1, 20);
  SetIndicator(2, 2, 2, 7);
  SetIndicator(3, 1, 1, 20);
  SetIndicator(4, 2, 1, 101);  // beyond gMaxAlarmPoints
  ClearAlarmPointPanelFlags(19);
  ClearPendantPanelFlags(6);
  // Both triggers are archived (their plans in force).
  eventStateHooks().isAlarmActive = [](int) { return true; };
  eventStateHooks().isWirelessActive = [](int) { return true; };

  EXPECT_EQ(ConfirmMenuStateFor(1).confirm, true);
  EXPECT_EQ(ConfirmMenuStateFor(1).close, true);
  EXPECT_TRUE(ConfirmIndicatorAlert(1, false));
  EXPECT_TRUE(gAlarmPointStates[19].AlertConfirmed);
  EXPECT_FALSE(gAlarmPointStates[19].EventClosed);
  EXPECT_FALSE(ConfirmMenuStateFor(1).confirm);
  EXPECT_TRUE(ConfirmMenuStateFor(1).close);
  EXPECT_FALSE(ConfirmIndicatorAlert(1, false)) << "a confirmed alert reports nothing";
  EXPECT_TRUE(ConfirmIndicatorAlert(1, true));
  EXPECT_FALSE(ConfirmMenuStateFor(1).close);
  // Close Event on a never confirmed pendant confirms it too.
  EXPECT_TRUE(ConfirmIndicatorAlert(2, true));
  EXPECT_TRUE(gPendantStates[6].AlertConfirmed);
  EXPECT_TRUE(gPendantStates[6].EventClosed);
  // A device indicator and a target beyond the capacity do nothing.
  EXPECT_FALSE(ConfirmIndicatorAlert(3, true));
  EXPECT_FALSE(ConfirmIndicatorAlert(4, true));
  EXPECT_FALSE(ConfirmMenuStateFor(4).confirm);

  // One archive line per report: "V" and "O" on the alarm point, "O" on the pendant.
  std::vector<std::string> alarm, wireless;
  for (const std::string& f : files::ListFiles(data.file("MsgArchive/Alarm")))
    alarm.push_back(ReadText(data.file("MsgArchive/Alarm/" + f)));
  for (const std::string& f : files::ListFiles(data.file("MsgArchive/Wireless")))
    wireless.push_back(ReadText(data.file("MsgArchive/Wireless/" + f)));
  EXPECT_EQ(alarm.size(), 2u);
  EXPECT_EQ(wireless.size(), 1u);
}

}  // namespace
}  // namespace orv::test

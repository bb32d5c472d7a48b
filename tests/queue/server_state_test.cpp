/*
 * Checks that one call of ResetServerState undoes changes spread over many modules. The test first
 * moves globals, hook tables, containers and the simulated platform away from their start values,
 * then resets, then reads them back. Hooks are expected to be empty afterwards, except the alarm
 * query, which must again hold a working function. A change in the first half proves nothing
 * without its check in the second, so the two halves have to grow together.
 */
#include "core/server_state.h"

#include <gtest/gtest.h>

#include "alerts/recipients.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/timers.h"
#include "monitor/activity.h"
#include "monitor/event_report.h"
#include "platform/audio.h"
#include "platform/port_io.h"
#include "platform/speech.h"
#include "queue/pccard.h"
#include "queue/plans.h"
#include "queue/queue_message.h"
#include "queue/readers.h"
#include "queue/speech_hooks.h"
#include "records/device_table.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv {
namespace {

// Changes a piece of each module's state the way a running server or a test
// does; ResetServerState must undo every one of them.
using ServerState = test::SharedStateTest;

TEST_F(ServerState, ResetPutsEveryModuleBackToItsStartValue) {
  gProgramFolder = "/somewhere";
  gDatabasePath = "/data";
  gIsMasterServer = false;
  gTickCount = 77;
  gMaxSerialPorts = 3;
  gPCCardAddress[1] = 0x300;
  gMessageResult = 6;
  gAdminPasswordHash = "hash";
  // Negating the default gives a changed value whichever way the default goes, so the later
  // comparison with a fresh SystemSettings cannot pass by luck.
  gSystemSettings.UsePriorities = !SystemSettings{}.UsePriorities;
  gMasterConfigured = true;
  gHelpFile = "x.hlp";
  startupHooks().initialiseState = [] {};
  gTickTimerID = 4;
  gQueueTimerReady = true;
  timerHooks().pollSerialPorts = [] {};
  gSerialPorts.resize(3);
  gScheduledEvents.resize(2);
  gHasHotStandbyPort = true;
  recordLoaderHooks().showHourglass = [] {};
  gDeviceTable.resize(9);
  gMonitorOn = true;
  gActivityFileNo = 12;
  // Answers true for any number, so the false read after the reset must come from a different
  // function.
  eventStateHooks().isAlarmActive = [](int) { return true; };
  eventStateHooks().applyToTriggers = [](const EventStateChange&) {};
  gSortedRecipients.resize(5);
  gLiveVoiceState = LiveVoiceState::kQueued;
  gLiveVoiceFile = "live.WA8";
  gLastMessageTime = TimePoint{} + std::chrono::hours(1);
  gSpeechVoices.push_back({1, "a", "b", true});
  telephonyBoardHooks().openTelephonyBoards = [] { return true; };
  nightlyHooks().updateMonthlyArchives = [] {};
  platform::SetAudioDevice("null");
  // Speech has to be really open here, or the closed state expected below would hold without the
  // reset doing anything.
  ASSERT_TRUE(platform::OpenSpeechEngine());
  gTransmitterCards[2].BaseAddress = 0x320;
  gTransmitterCards[2].State = 4;
  pcCardHooks().reportStatus = [](const std::string&) {};
  // The card sits at the address given to transmitter entry 2, so the reset must clear both the
  // table entry and the simulated hardware.
  platform::AttachCard(0x320, std::make_unique<platform::SimulatedCard>(0x320, platform::SimulationMode::Card, "",
                                                                        nullptr));

  ResetServerState();

  // Start values are not all zero or empty: here ".", below true for the master flag and 16 for
  // the port limit, so a reset that merely zeroed would fail.
  EXPECT_EQ(gProgramFolder, ".");
  EXPECT_EQ(gDatabasePath, "");
  EXPECT_TRUE(gIsMasterServer);
  EXPECT_EQ(gTickCount, 0);
  EXPECT_EQ(gMaxSerialPorts, 16);
  EXPECT_EQ(gPCCardAddress, (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(gMessageResult, 0);
  EXPECT_EQ(gAdminPasswordHash, "");
  EXPECT_EQ(gSystemSettings.UsePriorities, SystemSettings{}.UsePriorities);
  EXPECT_FALSE(gMasterConfigured);
  EXPECT_EQ(gHelpFile, "");
  EXPECT_FALSE(startupHooks().initialiseState);
  EXPECT_EQ(gTickTimerID, 0);
  EXPECT_FALSE(gQueueTimerReady);
  EXPECT_FALSE(timerHooks().pollSerialPorts);
  EXPECT_TRUE(gSerialPorts.empty());
  EXPECT_TRUE(gScheduledEvents.empty());
  EXPECT_FALSE(gHasHotStandbyPort);
  EXPECT_FALSE(recordLoaderHooks().showHourglass);
  EXPECT_TRUE(gDeviceTable.empty());
  EXPECT_FALSE(gMonitorOn);
  EXPECT_EQ(gActivityFileNo, 0);
  EXPECT_FALSE(eventStateHooks().applyToTriggers);
  // Hooks this subsystem wires into the event reporting are wired again.
  ASSERT_TRUE(eventStateHooks().isAlarmActive);
  // One default record gives index 0 a point to refer to when the rewired hook is called.
  gAlarmPoints.assign(1, AlarmPointRecord{});
  EXPECT_FALSE(eventStateHooks().isAlarmActive(0));  // the plan test: an inactive point
  EXPECT_EQ(gSortedRecipients.size(), 1u);  // the blank record in the unused first place
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kIdle);
  EXPECT_EQ(gLiveVoiceFile, "");
  EXPECT_EQ(gLastMessageTime, TimePoint{});
  EXPECT_TRUE(gSpeechVoices.empty());
  EXPECT_FALSE(telephonyBoardHooks().openTelephonyBoards);
  EXPECT_FALSE(nightlyHooks().updateMonthlyArchives);
  EXPECT_EQ(platform::AudioDevice(), "default");
  EXPECT_FALSE(platform::SpeechEngineOpen());
  EXPECT_EQ(gTransmitterCards[2].BaseAddress, 0);
  EXPECT_EQ(gTransmitterCards[2].State, 0);
  EXPECT_FALSE(pcCardHooks().reportStatus);
  EXPECT_EQ(platform::CardAt(0x320), nullptr);
  // Port 0x321 is one above the base of the detached card; with nothing attached there the read
  // gives 255, all eight bits set.
  EXPECT_EQ(platform::ReadPort(0x321), 255);
}

}  // namespace
}  // namespace orv

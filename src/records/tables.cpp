/*
 * Defines the shared in-memory tables and the hot-standby flag, and hands StateReset one function
 * that returns them to their empty start state. A table added here also needs a line in that
 * function, or its entries outlive a reset.
 */
#include "records/tables.h"

#include "core/server_state.h"

namespace orv {

std::vector<PortSettingsRecord> gSerialPorts;
std::vector<PabxLineRecord> gPABXLines;
std::vector<MeetMeLineRecord> gMeetMeLines;
std::vector<AlarmPointRecord> gAlarmPoints;
std::vector<AlphaPhoneMessageRecord> gAlphaPhoneMessages;
std::vector<DataStreamRecord> gDataStreamMessages;
std::vector<WirelessTriggerRecord> gWirelessMessages;
std::vector<WirelessLocatorRecord> gWirelessLocators;
std::vector<DukaneMessageRecord> gDukaneMessages;
std::vector<VoiceMessageRecord> gVoiceMessages;
std::vector<IndicatorRecord> gIndicators;
std::vector<ImageRecord> gImages;
std::vector<ScheduledEventRecord> gScheduledEvents;
bool gHasHotStandbyPort = false;

namespace {
// Defined after the tables, so they are constructed before it and destroyed after it. Clearing
// destroys the entries, so references or pointers into a table do not survive a reset.
const StateReset kTablesReset([] {
  gSerialPorts.clear();
  gPABXLines.clear();
  gMeetMeLines.clear();
  gAlarmPoints.clear();
  gAlphaPhoneMessages.clear();
  gDataStreamMessages.clear();
  gWirelessMessages.clear();
  gWirelessLocators.clear();
  gDukaneMessages.clear();
  gVoiceMessages.clear();
  gIndicators.clear();
  gImages.clear();
  gScheduledEvents.clear();
  gHasHotStandbyPort = false;
});
}  // namespace

}  // namespace orv

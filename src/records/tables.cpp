#include "records/tables.h"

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

}  // namespace orv

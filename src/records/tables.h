// The in-memory tables of the record files, index = record number - 1.
// The configuration tables (serial ports, telephone lines, meet-me pairs) are
// sized by the start-up sequence; the trigger, preset and panel tables are
// re-created by their loaders; the schedule table once, on its first load.
#pragma once

#include <vector>

#include "records/config_records.h"
#include "records/panel_records.h"
#include "records/preset_records.h"
#include "records/trigger_records.h"

namespace orv {

extern std::vector<PortSettingsRecord> gSerialPorts;
extern std::vector<PabxLineRecord> gPABXLines;
extern std::vector<MeetMeLineRecord> gMeetMeLines;
extern std::vector<AlarmPointRecord> gAlarmPoints;
extern std::vector<AlphaPhoneMessageRecord> gAlphaPhoneMessages;
extern std::vector<DataStreamRecord> gDataStreamMessages;
extern std::vector<WirelessTriggerRecord> gWirelessMessages;
extern std::vector<WirelessLocatorRecord> gWirelessLocators;
extern std::vector<DukaneMessageRecord> gDukaneMessages;
extern std::vector<VoiceMessageRecord> gVoiceMessages;
extern std::vector<IndicatorRecord> gIndicators;
extern std::vector<ImageRecord> gImages;
extern std::vector<ScheduledEventRecord> gScheduledEvents;

// True while a serial port read from System/CfgCOM.DBS has protocol 12
// (Hot-Standby Monitor); recomputed by every serial port load.
extern bool gHasHotStandbyPort;

}  // namespace orv

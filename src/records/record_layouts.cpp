/*
 * Instantiates the record types of the configuration, trigger, preset and panel headers from their
 * field lists, and holds the built-in Dukane texts. The list named beside a type here has to be
 * the one its struct passes to ORV_RECORD_BODY, or declaration and definition disagree.
 */
#include <algorithm>

#include "records/config_records.h"
#include "records/panel_records.h"
#include "records/preset_records.h"
#include "records/trigger_records.h"

namespace orv {

ORV_RECORD_IMPL(PortSettingsRecord, ORV_PORT_SETTINGS_FIELDS)
ORV_RECORD_IMPL(PabxLineRecord, ORV_PABX_LINE_FIELDS)
ORV_RECORD_IMPL(MeetMeLineRecord, ORV_MEET_ME_LINE_FIELDS)
ORV_RECORD_IMPL(AlarmPointRecord, ORV_ALARM_POINT_FIELDS)
ORV_RECORD_IMPL(WirelessTriggerRecord, ORV_WIRELESS_TRIGGER_FIELDS)
ORV_RECORD_IMPL(DataStreamRecord, ORV_DATA_STREAM_FIELDS)
ORV_RECORD_IMPL(WirelessLocatorRecord, ORV_WIRELESS_LOCATOR_FIELDS)
ORV_RECORD_IMPL(DukaneMessageRecord, ORV_DUKANE_MESSAGE_FIELDS)
ORV_RECORD_IMPL(AlphaPhoneMessageRecord, ORV_ALPHA_PHONE_MESSAGE_FIELDS)
ORV_RECORD_IMPL(VoiceMessageRecord, ORV_VOICE_MESSAGE_FIELDS)
ORV_RECORD_IMPL(PresetTextRecord, ORV_PRESET_TEXT_FIELDS)
ORV_RECORD_IMPL(ScheduledEventRecord, ORV_SCHEDULED_EVENT_FIELDS)
ORV_RECORD_IMPL(IndicatorRecord, ORV_INDICATOR_FIELDS)
ORV_RECORD_IMPL(ImageRecord, ORV_IMAGE_FIELDS)

std::string GetDukaneDefaultMessage(int16_t index) {
  // Indexes 1 and 6 share one text, as do 3 to 5. A negative index, or one from 7 up, takes the
  // default and yields an empty string.
  switch (index) {
    case 0: return "Code Blue";
    case 1:
    case 6: return "Staff Emergency";
    case 2: return "Lavatory Emergency";
    case 3:
    case 4:
    case 5: return "Patient Emergency";
    default: return "";
  }
}

}  // namespace orv

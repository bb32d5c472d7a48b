// The trigger record files of the data folder: alarm points, wireless
// pendants and transmitters, data-stream keywords and wireless locators.
// Layouts as the trigger editors write them.
#pragma once

#include "core/record_fields.h"

namespace orv {

// System/PPM_Alarm.DBS; record number = alarm point number, 1..999.
#define ORV_ALARM_POINT_FIELDS(F)                                                  \
  F(Text, AlarmNo, 0, 3)                                                           \
  F(Text, Description, 3, 25)                                                      \
  F(Text, PagerNo, 28, 4)              /* device that gets the alarm */            \
  F(Text, Message, 32, 200)                                                        \
  F(Text, RepeatTime, 232, 2)          /* minutes as text, "00"/"0 " no repeat */  \
  F(Text, SpareCode, 234, 2)                                                       \
  F(Bool, ReportNoActivity, 236, 2)                                                \
  F(Text, NoActivityDevice, 238, 4)                                                \
  F(I32, NoActivityTimeout, 242, 4)    /* minutes */                               \
  F(Bool, ReportCancel, 246, 2)                                                    \
  F(Text, CancelDevice, 248, 4)                                                    \
  F(U8, ActivationPlan, 252, 1)        /* ActivationPlanCode 1..5 */               \
  F(U8, ActiveDays, 253, 1)            /* bit 0 Sunday .. bit 6 Saturday */        \
  F(F64, FromHour, 254, 8)                                                         \
  F(F64, ToHour, 262, 8)                                                           \
  F(Text, Active, 270, 1)              /* "Y"/"N" */                               \
  F(U8, Priority, 271, 1)                                                          \
  F(Text, UseDeviceDefaults, 272, 1)   /* "Y"/"N" */                               \
  F(Bool, ElevateCalls, 273, 2)                                                    \
  F(Text, ElevationDevice, 275, 4)                                                 \
  F(I16, ElevationTimeout, 279, 2)     /* minutes */                               \
  F(Text, SpareText, 281, 19)

// An alarm point with its message, receiving device, and no-activity, cancel and elevation
// settings. ActiveDays is a bit mask: Monday to Friday sets bits 1 to 5, 2 + 4 + 8 + 16 + 32 = 62,
// and the weekend alone is 1 + 64 = 65.
struct AlarmPointRecord {
  // The fields lie end to end, the last one filling bytes 281 to 299. The size also sets a
  // record's place in the file: alarm point 5 starts at byte 4 * 300 = 1200, so a changed size
  // would shift the records after the first.
  static constexpr size_t kSize = 300;
  // A new field has to come out of SpareText to keep existing files readable: a two-byte field at
  // 281 would leave the spare 17 bytes from 283.
  ORV_RECORD_BODY(AlarmPointRecord, ORV_ALARM_POINT_FIELDS)
};

// System/PPM_Wireless.DBS; record number = trigger (slot) number, 1..999.
#define ORV_WIRELESS_TRIGGER_FIELDS(F)                                              \
  F(Text, DeviceNo, 0, 3)                                                           \
  F(Text, Description, 3, 25)                                                       \
  F(Text, PagerNo, 28, 4)                                                           \
  F(Text, Message, 32, 200)                                                         \
  F(I16, RepeatTime, 232, 2)                                                        \
  F(Text, DeviceCode, 234, 7)            /* pendant code, 7 digits */               \
  F(Bool, Supervised, 241, 2)                                                       \
  F(Text, NoActivityDevice, 243, 4)                                                 \
  F(I32, NoActivityTimeout, 247, 4)                                                 \
  F(Bool, ReportCancel, 251, 2)                                                     \
  F(Text, CancelDevice, 253, 4)                                                     \
  F(Bool, ReportLowBattery, 257, 2)                                                 \
  F(Text, LowBatteryDevice, 259, 4)                                                 \
  F(U8, ActivationPlan, 263, 1)                                                     \
  F(U8, ActiveDays, 264, 1)                                                         \
  F(F64, FromHour, 265, 8)                                                          \
  F(F64, ToHour, 273, 8)                                                            \
  F(Text, Active, 281, 1)                                                           \
  F(U8, Priority, 282, 1)                /* 0 "Source" */                           \
  F(Text, UseDeviceDefaults, 283, 1)                                                \
  F(Bool, CancelByPendantCode, 284, 2)                                              \
  F(Text, CancelCode, 286, 7)                                                       \
  F(Text, ButtonID, 293, 1)              /* PendantInputCode digit */               \
  F(Bool, ResetNoActivityBySecondary, 294, 2)                                       \
  F(Bool, ElevateCalls, 296, 2)                                                     \
  F(Text, ElevationDevice, 298, 4)                                                  \
  F(I16, ElevationTimeout, 302, 2)                                                  \
  F(Text, SpareText, 304, 79)

// Matches the alarm point layout only through Message, up to byte 232. RepeatTime is a two-byte
// integer here but two characters of text there, and the fields after it sit at other offsets, so
// the two kinds of record cannot be copied into each other as raw bytes.
struct WirelessTriggerRecord {
  // SpareText ends the record at 304 + 79 = 383. Slot 3 therefore starts at byte 2 * 383 = 766.
  static constexpr size_t kSize = 383;
  // The list packs fields without padding, so FromHour begins at the odd offset 265. The stored
  // bytes have to be reached by offset and width, not by laying a C++ struct with natural
  // alignment over them.
  ORV_RECORD_BODY(WirelessTriggerRecord, ORV_WIRELESS_TRIGGER_FIELDS)
};

// System/PPM_DataStream.DBS; record number = message number, 1..999.
#define ORV_DATA_STREAM_FIELDS(F)                 \
  F(Text, MessageNo, 0, 3)                        \
  F(Text, DeviceID, 3, 4)                         \
  F(Text, Message, 7, 200)                        \
  F(Text, Keyword, 207, 50)                       \
  F(Text, Active, 257, 1)                         \
  F(U8, Priority, 258, 1)                         \
  F(Bool, ExactMatch, 259, 2)                     \
  F(Bool, CaseSensitive, 261, 2)                  \
  F(Text, UseDeviceDefaults, 263, 1)              \
  F(Text, SpareText, 264, 96)

// Pairs a keyword of at most 50 bytes with the device and message that go with it. There is no
// Description field, so DeviceID follows the number directly and Message begins at byte 7, not at
// 32 as in the alarm and wireless trigger records.
struct DataStreamRecord {
  // Fixed by the last field, 264 + 96 = 360; message 10 starts at byte 9 * 360 = 3240.
  static constexpr size_t kSize = 360;
  // SaveRecordFields looks fields up by their layout names, so renaming one in the list also means
  // changing callers that pass the old name.
  ORV_RECORD_BODY(DataStreamRecord, ORV_DATA_STREAM_FIELDS)
};

// System/PPM_WirelessLocator.DBS; record number = locator number.
#define ORV_WIRELESS_LOCATOR_FIELDS(F)     \
  F(Text, LocatorNo, 0, 3)                 \
  F(Text, Description, 3, 25)              \
  F(Text, Message, 28, 200)                \
  F(Text, Active, 228, 1)                  \
  F(Text, SpareText, 229, 100)

// The smallest of the trigger layouts: it carries a description and message but no device,
// priority or activation times, so code shared with the other trigger records cannot count on
// those fields.
struct WirelessLocatorRecord {
  // The spare takes the last 100 bytes, 229 to 328, giving 329. Locator 4 starts at byte 3 * 329 =
  // 987.
  static constexpr size_t kSize = 329;
  // Offsets in the list must stay contiguous: widening Message, for instance, would move Active
  // away from byte 228, where existing files hold it.
  ORV_RECORD_BODY(WirelessLocatorRecord, ORV_WIRELESS_LOCATOR_FIELDS)
};

}  // namespace orv

// Record layouts of older versions of the system, read once by the upgrade
// (records/upgrade.h) and written only as the intermediate step of a chain.
// Text fields are single-byte text of fixed width.
#pragma once

#include "core/record_fields.h"

namespace orv {

// System/CfgCOM.DBS, oldest layout.
#define ORV_OLD_PORT_SETTINGS_35_FIELDS(F) \
  F(Text, PortNo, 0, 3)                    \
  F(Text, Protocol, 3, 2)                  \
  F(Text, Speed, 5, 1)                     \
  F(Text, DataBits, 6, 1)                  \
  F(Text, Parity, 7, 1)                    \
  F(Text, StopBits, 8, 1)                  \
  F(Text, Description, 9, 25)              \
  F(Text, Priority, 34, 1)

// The fields lie end to end with no gap: each offset is the previous offset plus the previous
// width, and the last one, Priority at 34 with width 1, ends at 35. Everything here is text, the
// port number and speed included, so numbers must be parsed from characters.
struct OldPortSettingsRecord35 {
  // The stored length of one record, which must stay equal to the end of the last field in the
  // list. A wrong value would put every record after the first at the wrong place when records are
  // read by their length.
  static constexpr size_t kSize = 35;
  ORV_RECORD_BODY(OldPortSettingsRecord35, ORV_OLD_PORT_SETTINGS_35_FIELDS)
};

// System/CfgCOM.DBS, the layout between: offsets 0 to 52 are those of the
// current port record.
#define ORV_OLD_PORT_SETTINGS_94_FIELDS(F) \
  ORV_OLD_PORT_SETTINGS_35_FIELDS(F)       \
  F(U8, IDLength, 35, 1)                   \
  F(I32, TNPPSource, 36, 4)                \
  F(I32, TNPPDestination, 40, 4)           \
  F(I16, MessageLength, 44, 2)             \
  F(I16, MessageStart, 46, 2)              \
  F(Text, IDSuffix, 48, 1)                 \
  F(Text, CommType, 49, 1)                 \
  F(Text, UseAlternate, 50, 1)             \
  F(Text, MessageEnd, 51, 1)               \
  F(Text, OutputResults, 52, 1)            \
  F(Text, Reserved, 53, 41)

// Extends the 35-byte layout by reusing its field list, so the shared prefix cannot drift apart;
// an edit to that list changes this record as well. Unlike the prefix, IDLength, the two TNPP
// numbers, MessageLength and MessageStart are binary. TNPPSource, for example, takes bytes 36 to
// 39, and TNPPDestination follows at 40.
struct OldPortSettingsRecord94 {
  // Reserved starts at 53 and is 41 wide, which gives 94. A field carved out of it must shorten it
  // by the same number of bytes.
  static constexpr size_t kSize = 94;
  ORV_RECORD_BODY(OldPortSettingsRecord94, ORV_OLD_PORT_SETTINGS_94_FIELDS)
};

// System/CfgPABX.DBS, old layout.
#define ORV_OLD_PABX_LINE_28_FIELDS(F) \
  F(Text, LineNo, 0, 2)                \
  F(Text, Description, 2, 25)          \
  F(Text, Priority, 27, 1)

// LineNo has two characters here against the three of PortNo in the port layouts, so Description
// starts at 2 and Priority at 27. The two-digit width limits a decimal line number to 99.
struct OldPabxLineRecord28 {
  static constexpr size_t kSize = 28;
  ORV_RECORD_BODY(OldPabxLineRecord28, ORV_OLD_PABX_LINE_28_FIELDS)
};

// Pager.DBS, the device file of older versions; record number = device ID.
#define ORV_OLD_PAGER_288_FIELDS(F)                                          \
  F(Text, PagerNo, 0, 4)                                                     \
  F(Text, UserName, 4, 25)                                                   \
  F(Text, Service, 29, 1)                                                    \
  F(Text, Capcode, 30, 7)                                                    \
  F(Text, PagerTypeLetter, 37, 1) /* "A" alpha, "N" numeric, "T" tone, "V" voice */ \
  F(Text, Baud, 38, 1)                                                       \
  F(Text, Format, 39, 1)                                                     \
  F(Text, Mode, 40, 1)                                                       \
  F(Text, OnCall, 41, 1)                                                     \
  F(Text, SpareCode, 42, 4)                                                  \
  F(Text, IsGroup, 46, 1)                                                    \
  F(Text, GroupNo, 47, 2)                                                    \
  F(Text, Group1, 49, 2)                                                     \
  F(Text, Group2, 51, 2)                                                     \
  F(Text, Group3, 53, 2)                                                     \
  F(Text, Group4, 55, 2)                                                     \
  F(Text, Group5, 57, 2)                                                     \
  F(Text, Group6, 59, 2)                                                     \
  F(Text, Group7, 61, 2)                                                     \
  F(Text, Group8, 63, 2)                                                     \
  F(Text, Group9, 65, 2)                                                     \
  F(Text, Group10, 67, 2)                                                    \
  F(Text, SpareFlag, 69, 1)                                                  \
  F(Text, ExtPhone, 70, 15)                                                  \
  F(Text, ExtCapcode, 85, 10)                                                \
  F(Text, ExtPassword, 95, 10)                                               \
  F(Text, TimeStamp, 105, 1)                                                 \
  F(Text, Active, 106, 1)                                                    \
  F(Text, DivertTo, 107, 4)                                                  \
  F(Text, ActivityCount, 111, 6)                                             \
  F(Text, UserDep, 117, 15)                                                  \
  F(Text, Extension, 132, 5)                                                 \
  F(Text, OldComments, 137, 150)                                             \
  F(Text, Deleted, 287, 1)

// Because the record number is the device ID, deleted or blank records must still be counted while
// reading: if record 7 were passed over uncounted, record 8 would be taken for device 7. DivertTo
// is four characters wide, the same as PagerNo. The remark inside the field list has to be a block
// comment, since a line comment would swallow the continued lines after it.
struct OldPagerRecord288 {
  static constexpr size_t kSize = 288;
  ORV_RECORD_BODY(OldPagerRecord288, ORV_OLD_PAGER_288_FIELDS)
};

// The longer device layout: the 288-byte fields keep their offsets and 102 bytes follow them, four
// single-byte numbers and 98 reserved characters.
#define ORV_OLD_PAGER_390_FIELDS(F) \
  ORV_OLD_PAGER_288_FIELDS(F)       \
  F(U8, Spare1, 288, 1)             \
  F(U8, Spare2, 289, 1)             \
  F(U8, Spare3, 290, 1)             \
  F(U8, Spare4, 291, 1)             \
  F(Text, Reserved, 292, 98)

// Deleted stays at offset 287, so in this layout it is no longer the last byte of the record; code
// must reach it by field and not from the record's end.
struct OldPagerRecord390 {
  static constexpr size_t kSize = 390;
  ORV_RECORD_BODY(OldPagerRecord390, ORV_OLD_PAGER_390_FIELDS)
};

// System/PPM_Alarm.DBS, oldest layout.
#define ORV_OLD_ALARM_POINT_221_FIELDS(F) \
  F(Text, PointNo, 0, 3)                  \
  F(Text, DeviceID, 3, 4)                 \
  F(Text, Message, 7, 200)                \
  F(Text, RepeatTime, 207, 2)             \
  F(Text, Spare1, 209, 2)                 \
  F(Text, Spare2, 211, 1)                 \
  F(Text, Spare3, 212, 4)                 \
  F(Text, Spare4, 216, 4)                 \
  F(Text, Active, 220, 1)

// RepeatTime is two text characters at 207, directly after the 200-character message that starts
// at 7. Active closes the record at 220.
struct OldAlarmPointRecord221 {
  static constexpr size_t kSize = 221;
  ORV_RECORD_BODY(OldAlarmPointRecord221, ORV_OLD_ALARM_POINT_221_FIELDS)
};

// The added spare is numbered 5 because the reused list already declares Spare1 to Spare4, and a
// repeated name would not compile in one struct.
#define ORV_OLD_ALARM_POINT_321_FIELDS(F) \
  ORV_OLD_ALARM_POINT_221_FIELDS(F)       \
  F(U8, Priority, 221, 1)                 \
  F(Text, Spare5, 222, 1)                 \
  F(Text, Reserved, 223, 98)

// Priority is a binary byte here, while the Priority of the old port and line records is a text
// character, so the two cannot be converted the same way.
struct OldAlarmPointRecord321 {
  static constexpr size_t kSize = 321;
  ORV_RECORD_BODY(OldAlarmPointRecord321, ORV_OLD_ALARM_POINT_321_FIELDS)
};

// System/PPM_PABXDI.DBS: the alpha-by-phone messages of older versions.
#define ORV_OLD_ALPHA_PHONE_MESSAGE_204_FIELDS(F) \
  F(Text, MessageNo, 0, 3)                        \
  F(Text, Message, 3, 200)                        \
  F(Text, Active, 203, 1)

// This layout has no DeviceID, so Message starts at 3 instead of at 7 as in the alarm, keyword and
// wireless records. Only the 200-character width of the message is common to them.
struct OldAlphaPhoneMessageRecord204 {
  static constexpr size_t kSize = 204;
  ORV_RECORD_BODY(OldAlphaPhoneMessageRecord204, ORV_OLD_ALPHA_PHONE_MESSAGE_204_FIELDS)
};

// System/PPM_Freetext.DBS: the data-stream keywords of older versions.
#define ORV_OLD_FREETEXT_258_FIELDS(F) \
  F(Text, MessageNo, 0, 3)             \
  F(Text, DeviceID, 3, 4)              \
  F(Text, Message, 7, 200)             \
  F(Text, Keyword, 207, 50)            \
  F(Text, Active, 257, 1)

// The first 207 bytes have the same shape as the old alarm record, but Keyword takes the next 50
// (207 to 256) where that record has RepeatTime and its spares. Active therefore falls at 257.
struct OldFreetextRecord258 {
  static constexpr size_t kSize = 258;
  ORV_RECORD_BODY(OldFreetextRecord258, ORV_OLD_FREETEXT_258_FIELDS)
};

// System/PPM_Wireless.DBS, old layout.
#define ORV_OLD_WIRELESS_TRIGGER_330_FIELDS(F) \
  F(Text, MessageNo, 0, 3)                     \
  F(Text, DeviceID, 3, 4)                      \
  F(Text, Message, 7, 200)                     \
  F(Text, RepeatTime, 207, 2)                  \
  F(Text, PendantCode, 209, 7)                 \
  F(Text, Spare1, 216, 1)                      \
  F(Text, Spare2, 217, 2)                      \
  F(Text, Spare3, 219, 1)                      \
  F(U8, Spare4, 220, 1)                        \
  F(Text, Spare5, 221, 4)                      \
  F(Text, Spare6, 225, 4)                      \
  F(Text, Active, 229, 1)                      \
  F(U8, Priority, 230, 1)                      \
  F(Text, Reserved, 231, 99)

// Matches the old alarm record up to RepeatTime, which ends at 209; from there PendantCode takes
// seven characters and the later fields shift. Active is at 229 and Priority at 230, against 220
// and 221 in the 321-byte alarm record, so offsets must not be carried over between the two.
struct OldWirelessTriggerRecord330 {
  // Reserved fills the record from 231 for 99 bytes, up to 330.
  static constexpr size_t kSize = 330;
  ORV_RECORD_BODY(OldWirelessTriggerRecord330, ORV_OLD_WIRELESS_TRIGGER_330_FIELDS)
};

}  // namespace orv

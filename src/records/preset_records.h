// The preset and schedule record files: Dukane and alpha-by-phone preset
// messages, recorded voice messages, the phrase book and the weekly schedule.
#pragma once

#include <string>

#include "core/record_fields.h"

namespace orv {

// System/PPM_Dukane.DBS; record number = message number.
#define ORV_DUKANE_MESSAGE_FIELDS(F) \
  F(Text, MessageNo, 0, 3)           \
  F(Text, Message, 3, 200)           \
  F(Text, Active, 203, 1)            \
  F(U8, Priority, 204, 1)            \
  F(Text, Spare, 205, 49)

struct DukaneMessageRecord {
  static constexpr size_t kSize = 254;
  ORV_RECORD_BODY(DukaneMessageRecord, ORV_DUKANE_MESSAGE_FIELDS)
};

// System/PPM_AlphaPhone.DBS; the Dukane fields with a longer spare.
#define ORV_ALPHA_PHONE_MESSAGE_FIELDS(F) \
  F(Text, MessageNo, 0, 3)                \
  F(Text, Message, 3, 200)                \
  F(Text, Active, 203, 1)                 \
  F(U8, Priority, 204, 1)                 \
  F(Text, Spare, 205, 99)

struct AlphaPhoneMessageRecord {
  static constexpr size_t kSize = 304;
  ORV_RECORD_BODY(AlphaPhoneMessageRecord, ORV_ALPHA_PHONE_MESSAGE_FIELDS)
};

// System/PPM_Voice.DBS; the audio of message nnn is MsgVoice/nnn.WAV.
#define ORV_VOICE_MESSAGE_FIELDS(F) \
  F(Text, MessageNo, 0, 3)          \
  F(Text, Description, 3, 25)       \
  F(Text, Active, 28, 1)            \
  F(U8, Priority, 29, 1)            \
  F(Text, Spare, 30, 70)

struct VoiceMessageRecord {
  static constexpr size_t kSize = 100;
  ORV_RECORD_BODY(VoiceMessageRecord, ORV_VOICE_MESSAGE_FIELDS)
};

// Messages.DBS of the data folder: one phrase of the phrase book per record.
#define ORV_PRESET_TEXT_FIELDS(F) F(Text, Text, 0, 100)

struct PresetTextRecord {
  static constexpr size_t kSize = 100;
  ORV_RECORD_BODY(PresetTextRecord, ORV_PRESET_TEXT_FIELDS)
};

// A schedule file (setting ScheduledEventsFile): 3500 records, record number
// = (Weekday - 1) * 500 + EventNo, weekday 1 = Sunday.
#define ORV_SCHEDULED_EVENT_FIELDS(F)                                        \
  F(Text, EventNo, 0, 3)                                                     \
  F(Text, Description, 3, 25)                                                \
  F(Text, DeviceID, 28, 4)                                                   \
  F(Text, Weekday, 32, 1)                                                    \
  F(Text, EventTime, 33, 8)       /* "Hh:Nn AMPM" */                         \
  F(I16, RunState, 41, 2)         /* the runner's fired mark; never loaded */ \
  F(Text, Active, 43, 1)                                                     \
  F(U8, Priority, 44, 1)                                                     \
  F(Text, Spare, 45, 55)

struct ScheduledEventRecord {
  static constexpr size_t kSize = 100;
  ORV_RECORD_BODY(ScheduledEventRecord, ORV_SCHEDULED_EVENT_FIELDS)
};

constexpr int kScheduledEventsPerDay = 500;
constexpr int kScheduledEventCount = 3500;

// The built-in text of a new Dukane message (0-based index): "Code Blue",
// "Staff Emergency", ...; empty for every index without one.
std::string GetDukaneDefaultMessage(int16_t index);

}  // namespace orv

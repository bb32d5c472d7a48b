// One event of the server (a page sent or failed, a line received, an alarm
// or pendant status) as it is shown, archived and relayed to the standby
// server. Its 800-byte disk form is the record of the relay files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/record_fields.h"

namespace orv {

// Fields packed with no padding: EventKind sits at the odd offset 9.
#define ORV_EVENT_RECORD_FIELDS(F)                                                        \
  F(F64, DateTime, 0, 8)         /* OLE date, local time */                                 \
  F(U8, ReportedBy, 8, 1)        /* 1 the external encoder, 2 (any other) this server */    \
  F(I16, EventKind, 9, 2)        /* 2 a page, 1 (any other) a status or input event */      \
  F(Text, Source, 11, 10)        /* source code, or the encoder's source character */       \
  F(I32, SourceID, 21, 4)        /* alarm point, trigger, port or encoder item; 0 none */   \
  F(I32, DeviceNo, 25, 4)        /* device paged; 0 for status and input events */          \
  F(I16, MessageLength, 29, 2)                                                              \
  F(Text, Message, 31, 500)                                                                 \
  F(Bool, PlanActive, 531, 2)                                                               \
  F(Bool, FromEncoder, 533, 2)                                                              \
  F(Text, UserTag, 535, 25)                                                                 \
  F(Text, Reserved, 560, 240)    /* never assigned: zero bytes */

struct EventRecord {
  static constexpr size_t kSize = 800;
  ORV_RECORD_BODY(EventRecord, ORV_EVENT_RECORD_FIELDS)
};

// Values of ReportedBy and EventKind.
constexpr uint8_t kReportedByEncoder = 1;
constexpr uint8_t kReportedByServer = 2;
constexpr int16_t kEventStatus = 1;
constexpr int16_t kEventPage = 2;

// Width of Message; the server's producers store it as MessageLength.
constexpr int16_t kEventMessageWidth = 500;

// A new event as every producer starts it: zero-filled, DateTime now (local
// time of the runtime's clock), UserTag gUserTag cut at 25 characters,
// PlanActive and FromEncoder false.
EventRecord NewEventRecord();

// The DeviceNo of a page's event for the page's device ID: the ID's numeric
// value (leading digits and all) when it is a device number, 0..9999, cut to
// a whole number; 0 for anything else, as for no device.
int32_t EventDeviceNumber(std::string_view deviceID);

// A text field as the event's rules read it: up to its first zero byte (a
// field never assigned holds only zero bytes), without outer blanks.
std::string EventText(const std::string& field);

}  // namespace orv

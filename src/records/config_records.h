// The three configuration record files of the data folder: serial ports
// (System/CfgCOM.DBS), telephone lines (System/CfgPABX.DBS) and meet-me jack
// pairs (System/CfgLine.DBS). Layouts as the port and line editors write them.
#pragma once

#include "core/record_fields.h"

namespace orv {

// One serial port; record number = port number (COM port), 1..999.
#define ORV_PORT_SETTINGS_FIELDS(F)                                                         \
  F(Text, PortNo, 0, 3)               /* "001".."999", the record number */                  \
  F(Text, Protocol, 3, 2)             /* ProtocolCode "00".."18" */                          \
  F(Text, Speed, 5, 1)                /* SpeedCode, "0" not set */                           \
  F(Text, DataBits, 6, 1)             /* DataBitsCode */                                     \
  F(Text, Parity, 7, 1)               /* ParityCode */                                       \
  F(Text, StopBits, 8, 1)             /* StopBitsCode */                                     \
  F(Text, Description, 9, 25)                                                                \
  F(Text, Priority, 34, 1)            /* "1".."9" */                                         \
  F(U8, IDLength, 35, 1)              /* device-ID digits in native-protocol lines */        \
  F(I32, TNPPSource, 36, 4)                                                                  \
  F(I32, TNPPDest, 40, 4)                                                                    \
  F(I16, MessageLength, 44, 2)        /* 0 reads as 9999 */                                  \
  F(I16, MessageStart, 46, 2)         /* 0 reads as 1 */                                     \
  F(Text, IDSuffix, 48, 1)            /* IDSuffixCode */                                     \
  F(Text, CommType, 49, 1)            /* CommTypeCode, "2" output port */                    \
  F(Text, UseAlternate, 50, 1)        /* "0"/"1": native protocol accepted too */            \
  F(Text, MessageEnd, 51, 1)          /* character that ends an input message */             \
  F(Text, OutputResults, 52, 1)       /* "0"/"1" */                                          \
  F(I16, AlarmCount, 53, 2)                                                                  \
  F(I16, AlarmStart, 55, 2)                                                                  \
  F(Bool, SendTimeSignal, 57, 2)                                                             \
  F(F64, TimeSignalFrom, 59, 8)       /* time of day, date part 0 */                         \
  F(F64, TimeSignalTo, 67, 8)                                                                \
  F(Bool, SyncDaily, 75, 2)                                                                  \
  F(Bool, SecureMode, 77, 2)                                                                 \
  F(I16, SecureModeKey, 79, 2)                                                               \
  F(U8, SyncMode, 81, 1)                                                                     \
  F(U8, SignalTiming, 82, 1)                                                                 \
  F(Bool, ForceAfterPageDelay, 83, 2)                                                        \
  F(I16, AfterPageDelay, 85, 2)                                                              \
  F(Bool, SerialVoice, 87, 2)                                                                \
  F(Text, Spare, 89, 11)              /* kept as read */

struct PortSettingsRecord {
  static constexpr size_t kSize = 100;
  ORV_RECORD_BODY(PortSettingsRecord, ORV_PORT_SETTINGS_FIELDS)
};

// One telephone (PABX) line; record number = line number, 1..99.
#define ORV_PABX_LINE_FIELDS(F)                                             \
  F(Text, LineNo, 0, 2)             /* "01".."99" */                           \
  F(Text, LineDescription, 2, 25)                                            \
  F(Text, LineType, 27, 1)          /* PABXLineTypeCode: "1" in, "2" out */    \
  F(Text, PagePriority, 28, 1)      /* "1".."9" */                             \
  F(Text, AccessPassword, 29, 10)   /* digits; blank for dial-out lines */     \
  F(Text, LineSpare, 39, 61)

struct PabxLineRecord {
  static constexpr size_t kSize = 100;
  ORV_RECORD_BODY(PabxLineRecord, ORV_PABX_LINE_FIELDS)
};

// One pair of meet-me jacks; record k holds jacks 2k - 1 (in) and 2k (out).
#define ORV_MEET_ME_LINE_FIELDS(F)                 \
  F(Text, JackIn, 0, 2)                               \
  F(Text, JackInDescription, 2, 25)                   \
  F(Text, JackOut, 27, 2)                             \
  F(Text, JackOutDescription, 29, 25)                 \
  F(Text, TimeoutSec, 54, 3)                          \
  F(Text, TimeoutExt, 57, 5)                          \
  F(Text, CallbackExt, 62, 5)

struct MeetMeLineRecord {
  static constexpr size_t kSize = 67;
  ORV_RECORD_BODY(MeetMeLineRecord, ORV_MEET_ME_LINE_FIELDS)
};

}  // namespace orv

// The device record and the device file "Devices.DBS" of the data folder:
// fixed 624-byte records, record number = device ID 1..9999, no header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/record_io.h"

namespace orv {

// One device. Text fields keep exactly the bytes of the file (a field never
// written reads as zero bytes, not blanks); a value shorter than its field is
// written padded with blanks, a longer one cut. Widths are in the comments.
struct DeviceRecord {
  static constexpr size_t kSize = 624;
  static constexpr int kMaxDevices = 9999;

  std::string PagerNo = std::string(4, '\0');         //   0,  4: "0001".."9999" ("0000" default device)
  std::string UserName = std::string(25, '\0');       //   4, 25
  std::string Service = std::string(1, '\0');         //  29,  1: ServiceCode
  std::string Capcode = std::string(7, '\0');         //  30,  7
  std::string Baud = std::string(1, '\0');            //  37,  1: PagerBaudCode
  std::string Format = std::string(1, '\0');          //  38,  1: PagingFormatCode
  std::string Mode = std::string(1, '\0');            //  39,  1: "0".."3"
  std::string OnCall = std::string(1, '\0');          //  40,  1: "Y"/"N"
  std::string SpareCode = std::string(4, '\0');       //  41,  4: on-call key
  std::string IsGroup = std::string(1, '\0');         //  45,  1: "Y" sequential group device
  std::string GroupNo = std::string(2, '\0');         //  46,  2
  std::string Group1 = std::string(2, '\0');          //  48,  2: groups this device belongs to
  std::string Group2 = std::string(2, '\0');          //  50
  std::string Group3 = std::string(2, '\0');          //  52
  std::string Group4 = std::string(2, '\0');          //  54
  std::string Group5 = std::string(2, '\0');          //  56
  std::string Group6 = std::string(2, '\0');          //  58
  std::string Group7 = std::string(2, '\0');          //  60
  std::string Group8 = std::string(2, '\0');          //  62
  std::string Group9 = std::string(2, '\0');          //  64
  std::string Group10 = std::string(2, '\0');         //  66
  std::string SpareFlag = std::string(1, '\0');       //  68,  1
  std::string ExtPhone = std::string(15, '\0');       //  69, 15
  std::string ExtCapcode = std::string(10, '\0');     //  84, 10
  std::string ExtPassword = std::string(10, '\0');    //  94, 10
  std::string TimeStamp = std::string(1, '\0');       // 104,  1: "Y" append the time
  std::string Active = std::string(1, '\0');          // 105,  1: "Y"/"N"
  std::string DivertTo = std::string(4, '\0');        // 106,  4
  std::string ActivityCount = std::string(6, '\0');   // 110,  6: "000000".."999999"
  std::string UserDep = std::string(20, '\0');        // 116, 20
  std::string Comments = std::string(50, '\0');       // 136, 50
  std::string Deleted = std::string(1, '\0');         // 186,  1: "N" in use
  uint8_t Repeat = 0;                                 // 187: extra repeats 0..5
  uint8_t Priority = 0;                               // 188: 0 keep the message's, 1..9
  uint8_t SendViaPort = 0;                            // 189: output serial port, 0 none
  std::string Model = std::string(10, '\0');          // 190, 10
  std::string SN = std::string(10, '\0');             // 200, 10
  std::string DeviceType = std::string(1, '\0');      // 210,  1: DeviceTypeCode "1".."9"
  std::string ReceiverType = std::string(1, '\0');    // 211,  1
  int16_t AlertParam1 = 0;                            // 212
  int16_t AlertParam2 = 0;                            // 214
  int16_t AlertParam3 = 0;                            // 216
  int16_t AlertParam4 = 0;                            // 218
  int16_t AlertParam5 = 0;                            // 220
  int16_t AlertParam6 = 0;                            // 222
  std::string Message = std::string(200, '\0');       // 224, 200
  std::string EmailAddress = std::string(100, '\0');  // 424, 100
  std::string CustomizeAllowed = std::string(1, '\0');  // 524, 1: "Y"
  int16_t DisplayAlignment = 0;                       // 525: 0 Left, 1 Center, 2 Right
  bool Supervised = false;                            // 527: 16-bit Boolean
  double SupervisionRequestTime = 0;                  // 529: OLE date
  double SupervisionResponseTime = 0;                 // 537: OLE date
  bool TestMode = false;                              // 545: 16-bit Boolean
  int16_t TestResponsePort = 0;                       // 547
  bool Hidden = false;                                // 549: 16-bit Boolean
  std::string EmailSubject = std::string(30, '\0');   // 551, 30
  std::string Reserved = std::string(43, '\0');       // 581, 43

  // Group1..Group10 by number (1-based); out of range throws error 9.
  std::string& GroupField(int n);
  const std::string& GroupField(int n) const;
  // AlertParam1..AlertParam6 by number (1-based); out of range throws error 9.
  int16_t& AlertParam(int n);
  int16_t AlertParam(int n) const;

  // A record is in use exactly when Deleted is "N".
  bool InUse() const { return Deleted == "N"; }
  bool operator==(const DeviceRecord&) const = default;

  RecordBuffer ToBytes() const;
  static DeviceRecord FromBytes(const RecordBuffer& rec);
};

// The record that fills every slot of a new device file: zero bytes except
// Active "N" and Deleted "Y".
DeviceRecord BlankDeviceRecord();
// The built-in device "0000" that GetDevice answers for ID 0 (never stored).
DeviceRecord DefaultDevice();

// Full path of the device file in the data folder (an existing file of another
// letter case is used as it is spelt).
std::string DeviceFilePath();

// Writes the blank record into records 1..9999 of the device file (an existing
// file is overwritten record by record, anything past 9999 stays). Does nothing
// when the data folder does not exist. True when the file was written.
bool CreateDeviceDatabase();

// Reads devices by id:
//  ""            every whole record of the file into 9999 slots (index = ID - 1); False.
//  "0", "0000"   one element, the default device; True.
//  "1".."9999"   one element, that record; True when in use. With bumpCounter a
//                record in use gets its activity counter raised and written back.
//  anything else one blank record; False.
// A missing device file gives False with devices unchanged and no message.
bool GetDevice(std::vector<DeviceRecord>& devices, const std::string& id, bool bumpCounter = false);

// Every record in use that is not a group itself and lists groupNo (two
// characters, compared exactly) in Group1..Group10, in record order. When one
// or more are found devices becomes exactly those and the result is True;
// otherwise devices is left as it was. A blank group number has no members.
bool GetGroupMembers(std::vector<DeviceRecord>& devices, const std::string& groupNo);

// Writes record at recordNo. False without a message when the file is missing.
bool WriteDeviceRecord(const DeviceRecord& record, int32_t recordNo);

// On-call schedules are not kept: the reader finds none and the lookup names
// no replacement, so the distributor keeps the device itself.
struct OnCallSchedule {};
bool ReadOnCallSchedule(OnCallSchedule& schedule, const std::string& onCallKey, double date);
std::string GetOnCallDevice(const std::string& onCallKey);

}  // namespace orv

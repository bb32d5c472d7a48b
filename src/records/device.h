// The device record and the device file "Devices.DBS" of the data folder:
// fixed 624-byte records, record number = device ID 1..9999, no header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/record_fields.h"
#include "core/vb.h"
#include "core/work_scope.h"

namespace orv {

// One device, in file order. Text fields keep exactly the bytes of the file (a
// field never written reads as zero bytes, not blanks); a value shorter than
// its field is written padded with blanks, a longer one cut.
#define ORV_DEVICE_FIELDS(F)                                                       \
  F(Text, PagerNo, 0, 4)                /* "0001".."9999" ("0000" default device) */ \
  F(Text, UserName, 4, 25)                                                         \
  F(Text, Service, 29, 1)               /* ServiceCode */                          \
  F(Text, Capcode, 30, 7)                                                          \
  F(Text, Baud, 37, 1)                  /* PagerBaudCode */                        \
  F(Text, Format, 38, 1)                /* PagingFormatCode */                     \
  F(Text, Mode, 39, 1)                  /* "0".."3" */                             \
  F(Text, OnCall, 40, 1)                /* "Y"/"N" */                              \
  F(Text, SpareCode, 41, 4)             /* on-call key */                          \
  F(Text, IsGroup, 45, 1)               /* "Y" sequential group device */          \
  F(Text, GroupNo, 46, 2)                                                          \
  F(Text, Group1, 48, 2)                /* groups this device belongs to */        \
  F(Text, Group2, 50, 2)                                                           \
  F(Text, Group3, 52, 2)                                                           \
  F(Text, Group4, 54, 2)                                                           \
  F(Text, Group5, 56, 2)                                                           \
  F(Text, Group6, 58, 2)                                                           \
  F(Text, Group7, 60, 2)                                                           \
  F(Text, Group8, 62, 2)                                                           \
  F(Text, Group9, 64, 2)                                                           \
  F(Text, Group10, 66, 2)                                                          \
  F(Text, SpareFlag, 68, 1)                                                        \
  F(Text, ExtPhone, 69, 15)                                                        \
  F(Text, ExtCapcode, 84, 10)                                                      \
  F(Text, ExtPassword, 94, 10)                                                     \
  F(Text, TimeStamp, 104, 1)            /* "Y" append the time */                  \
  F(Text, Active, 105, 1)               /* "Y"/"N" */                              \
  F(Text, DivertTo, 106, 4)                                                        \
  F(Text, ActivityCount, 110, 6)        /* "000000".."999999" */                   \
  F(Text, UserDep, 116, 20)                                                        \
  F(Text, Comments, 136, 50)                                                       \
  F(Text, Deleted, 186, 1)              /* "N" in use */                           \
  F(U8, Repeat, 187, 1)                 /* extra repeats 0..5 */                   \
  F(U8, Priority, 188, 1)               /* 0 keep the message's, 1..9 */           \
  F(U8, SendViaPort, 189, 1)            /* output serial port, 0 none */           \
  F(Text, Model, 190, 10)                                                          \
  F(Text, SN, 200, 10)                                                             \
  F(Text, DeviceType, 210, 1)           /* DeviceTypeCode "1".."9" */              \
  F(Text, ReceiverType, 211, 1)                                                    \
  F(I16, AlertParam1, 212, 2)                                                      \
  F(I16, AlertParam2, 214, 2)                                                      \
  F(I16, AlertParam3, 216, 2)                                                      \
  F(I16, AlertParam4, 218, 2)                                                      \
  F(I16, AlertParam5, 220, 2)                                                      \
  F(I16, AlertParam6, 222, 2)                                                      \
  F(Text, Message, 224, 200)                                                       \
  F(Text, EmailAddress, 424, 100)                                                  \
  F(Text, CustomizeAllowed, 524, 1)     /* "Y" */                                  \
  F(I16, DisplayAlignment, 525, 2)      /* 0 Left, 1 Center, 2 Right */            \
  F(Bool, Supervised, 527, 2)                                                      \
  F(F64, SupervisionRequestTime, 529, 8)  /* OLE date */                           \
  F(F64, SupervisionResponseTime, 537, 8) /* OLE date */                           \
  F(Bool, TestMode, 545, 2)                                                        \
  F(I16, TestResponsePort, 547, 2)                                                 \
  F(Bool, Hidden, 549, 2)                                                          \
  F(Text, EmailSubject, 551, 30)                                                   \
  F(Text, Reserved, 581, 43)

struct DeviceRecord {
  static constexpr size_t kSize = 624;
  static constexpr int kMaxDevices = 9999;

  ORV_RECORD_BODY(DeviceRecord, ORV_DEVICE_FIELDS)

  // Group1..Group10 by number (1-based); out of range throws error 9.
  std::string& GroupField(int n);
  const std::string& GroupField(int n) const;
  // AlertParam1..AlertParam6 by number (1-based); out of range throws error 9.
  int16_t& AlertParam(int n);
  int16_t AlertParam(int n) const;

  // A record is in use exactly when Deleted is "N"; the second form asks the
  // stored bytes of a whole record, before a record is made of them.
  bool InUse() const { return Deleted == "N"; }
  static bool InUse(const uint8_t* bytes) { return bytes[FieldAt::Deleted] == 'N'; }
  bool operator==(const DeviceRecord&) const = default;
};

// The record that fills every slot of a new device file: zero bytes except
// Active "N" and Deleted "Y".
DeviceRecord BlankDeviceRecord();
// The built-in device "0000" that GetDevice answers for ID 0 (never stored).
DeviceRecord DefaultDevice();

// Full path of the device file in the data folder (an existing file of another
// letter case is used as it is spelt).
std::string DeviceFilePath();
// The same in the data folder dataFolder.
std::string DeviceFilePathIn(const std::string& dataFolder);

// Writes the blank record into records 1..9999 of the device file (an existing
// file is overwritten record by record, anything past 9999 stays). Does nothing
// when the data folder does not exist. True when the file was written.
bool CreateDeviceDatabase();

// Reads devices by id:
//  ""            every whole record of the file into 9999 slots (index = ID - 1); False.
//  "0", "0000"   one element, the default device; True.
//  "1".."9999"   one element, that record; True when in use. With bumpCounter a
//                record in use gets its activity counter raised and written back;
//                a counter that cannot be written is logged (once until one is
//                written again) and the record is answered as read.
//  anything else one blank record; False.
// A missing device file gives False with devices unchanged and no message.
// A file that cannot be read is logged and shown (a pass of the server tells
// it once until it reads again; a user's action at each press), False.
bool GetDevice(std::vector<DeviceRecord>& devices, const std::string& id, bool bumpCounter = false);
// What GetDevice finds for an id that is not empty, a device that is not
// there (no device file, a record not in use, an id that names no device)
// told apart from a device file that could not be read (told as GetDevice
// tells it): the look-up of a user's action, which answers each as what it
// is.
enum class DeviceFound { kInUse, kNotThere, kUnread };
DeviceFound FindDevice(std::vector<DeviceRecord>& devices, const std::string& id, bool bumpCounter = false);
// The same look-up of a user's action in the device file of dataFolder (the
// data folder a Save of Configure sets): FindDevice where it is the data
// folder in use; elsewhere a file that cannot be read is logged and shown at
// each press, touching nothing of the file in use.
DeviceFound FindDeviceIn(const std::string& dataFolder, std::vector<DeviceRecord>& devices, const std::string& id);

// What GetDevice(devices, id) finds for an id that is not empty, read from the
// device file of dataFolder touching the disk only (no log, no message, no
// state of the server): for folder work on a data folder that may not answer
// (core/folder_probe). TellDeviceRead then tells, on the window's thread,
// what GetDevice would have told of the read (a file that cannot be read,
// once until it reads again).
struct DeviceRead {
  std::string path;                   // the device file; empty when there is none
  std::vector<DeviceRecord> devices;  // as GetDevice leaves them; empty: unchanged
  bool inUse = false;                 // GetDevice's answer
  bool read = false;                  // a stored record was read
  std::optional<vb::VbError> error;   // the file could not be read
};
DeviceRead ReadDeviceIn(const std::string& dataFolder, const std::string& id);
void TellDeviceRead(const DeviceRead& read);

// Many devices by id from one open of the device file of dataFolder, each as
// GetDevice(found, id) finds it: only the blocks of records that hold a wanted
// device are read, each once, and only the bytes of the records in use are
// kept; a record is made when asked for. An id may appear more than once. A
// missing file finds no stored device; a file that cannot be read finds none.
// The read touches the disk only (no log, no message, no state of the
// server), so that a press reads its devices inside its piece of folder work
// (core/folder_probe) on a data folder that may hang; Tell then tells, on the
// window's thread, what GetDevice would have told of the read (a file that
// cannot be read is told at each press of a user's action).
class DeviceLookup {
 public:
  DeviceLookup() = default;
  // answered, when given, runs once the folder has answered the look for
  // the file (on the thread of the read).
  DeviceLookup(const std::string& dataFolder, const std::vector<std::string>& ids,
               const std::function<void()>& answered = {});
  // The device file of dataFolder not read for error (its folder did not
  // answer): told as a read that failed so.
  static DeviceLookup NotRead(const std::string& dataFolder, const vb::VbError& error);
  // The record of ids[i] when GetDevice would answer True for it (a record in
  // use, or the default device for "0"); empty otherwise.
  std::optional<DeviceRecord> Find(size_t i) const;
  void Tell() const;

 private:
  static constexpr long kNone = -1;
  static constexpr long kDefault = -2;
  std::string path_;                  // the device file read; empty when there is none
  std::optional<vb::VbError> error_;  // the file could not be read
  bool read_ = false;                 // stored records were read
  std::vector<uint8_t> bytes_;        // the records in use asked for, one after another
  std::vector<long> found_;           // per id: kNone, kDefault or its record's place in bytes_
};

// Every record in use that is not a group itself and lists groupNo (two
// characters, compared exactly) in Group1..Group10, in record order. When one
// or more are found devices becomes exactly those and the result is True;
// otherwise devices is left as it was. A blank group number has no members.
bool GetGroupMembers(std::vector<DeviceRecord>& devices, const std::string& groupNo);

// Where the whole-file reads take the device file's bytes from: fills into
// with up to size bytes from byte offset at and returns how many (0 at the
// end); throws vb::VbException when the bytes cannot be read. The file is one
// such source; DeviceBytesReader serves bytes already in memory (which must
// outlive it) through the same parsing.
using DeviceFileReader = std::function<size_t(uint8_t* into, size_t size, uint64_t at)>;
DeviceFileReader DeviceBytesReader(const uint8_t* data, size_t size);
// Every whole record of the source in record order (a partial last record is
// none), at most 9999: overflow tells whether there were more. GetDevice("")
// reads the file through it.
std::vector<DeviceRecord> ReadDeviceRecords(const DeviceFileReader& read, bool& overflow);
// The members of groupNo among the source's records, as GetGroupMembers finds
// them in the file.
std::vector<DeviceRecord> ReadGroupMembers(const DeviceFileReader& read, const std::string& groupNo);

// Writes record at recordNo, the server's own write (WriteScope::Server).
// False without a message when the file is missing.
bool WriteDeviceRecord(const DeviceRecord& record, int32_t recordNo);
// Writes the supervision request time and, when given, the response time of
// record recordNo over the record as the file holds it under its lock: the
// outputs stamp them while a device editor here or on the partner server may
// save the same record, whose other fields stay as saved. False without a
// message when the file is missing or does not hold the record; false after
// WriteDeviceRecord's report when the write failed.
bool WriteSupervisionTimes(int32_t recordNo, std::optional<double> requestTime, std::optional<double> responseTime);

// Rewrites record n (1..9999) of the device file under its record lock,
// which the partner server and the device list's deletion take too: change
// gets the record as it stands in the file (zero bytes past its end) and
// leaves it as it is to be written, in one positioned write. createMissing
// creates a missing file (not a missing folder). scope is whom the write
// answers to (core/work_scope.h). Throws vb::VbException (70 when another
// holds the lock too long, kWriteScopeError when scope refuses it); logs and
// shows nothing.
void RewriteDeviceRecord(const WriteScope& scope, long n, const std::function<void(RecordBuffer&)>& change,
                         bool createMissing = false);
void RewriteDeviceRecordAt(const WriteScope& scope, const std::string& path, long n,
                           const std::function<void(RecordBuffer&)>& change, bool createMissing = false);

// On-call schedules are not kept: the reader finds none and the lookup names
// no replacement, so the distributor keeps the device itself.
struct OnCallSchedule {};
bool ReadOnCallSchedule(OnCallSchedule& schedule, const std::string& onCallKey, double date);
std::string GetOnCallDevice(const std::string& onCallKey);

}  // namespace orv

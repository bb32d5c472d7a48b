// The in-memory summary of every device, index = device ID - 1. The device
// list of the main window re-creates and fills it from the device file; the
// supervision cycle, the two-way encoder and supervision receiver protocols,
// the device editor, the queue writer and the supervision archive read it by
// index and write the fields they own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

struct DeviceTableEntry {
  // From the device record (text fields keep the record's bytes).
  std::string DeviceID;      // 4: "0001".."9999"
  std::string Description;   // 25
  std::string OnCall;        // 1: "Y" on-call device
  std::string IsGroup;       // 1: "Y" sequential group device
  std::string Active;        // 1: "Y"/"N"
  std::string Deleted;       // 1: "N" in use; anything else is not listed
  std::string ReceiverType;  // 1: speaker, pager or audio type code by device type
  std::string DeviceType;    // 1: "1".."9"
  int16_t AlertParam1 = 0;
  int16_t AlertParam2 = 0;
  int16_t AlertParam3 = 0;
  int16_t AlertParam4 = 0;
  int16_t AlertParam5 = 0;
  int16_t AlertParam6 = 0;
  int16_t DisplayAlignment = 0;
  std::string EmailSubject;  // the record's 30 characters
  std::string SN;            // 10; also set by the device editor on save
  // False for a record not in use; also set by the device editor on save.
  bool Supervised = false;
  // Supervision and settings-query state of the running server; dates are
  // OLE dates as in the record. The two supervision times start from the
  // record; the rest starts at zero or empty on every reload.
  uint8_t SVTestRequestCount = 0;
  double SVTestRequestTime = 0;
  double SVTestResponseTime = 0;
  int16_t SVTestResponseSource = 0;  // below 1: no answer
  int16_t SVTestFailure = 0;
  double QueryRequestDateTime = 0;
  double QueryResponseDateTime = 0;
  std::string SVQueryResponse;
  bool Hidden = false;  // "Device is Hidden"
};

// One entry per possible device ID.
constexpr int kDeviceTableSize = 9999;

// Empty until the device list is first loaded; a single blank entry on an
// installation that is not configured; otherwise kDeviceTableSize entries.
extern std::vector<DeviceTableEntry> gDeviceTable;

}  // namespace orv

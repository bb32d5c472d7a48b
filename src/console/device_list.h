// The device list's reading of the device file into gDeviceTable, without
// any window: the main window adds its rows from the table afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/vb.h"
#include "records/device.h"
#include "records/device_table.h"

namespace orv {

struct DeviceTableLoad {
  // The device file lies in the data folder.
  bool found = false;
  // The file was read to its end (a missing file is no failure).
  bool ok = false;
  // Whole records read.
  long records = 0;
};

// The device file of a data folder as LoadDeviceTable reads it, touching the
// disk only (no log, no state of the server): for folder work on a data
// folder that may not answer (core/folder_probe).
struct DeviceFileBytes {
  std::string path;
  bool found = false;  // the file lies in the folder
  std::vector<uint8_t> bytes;
  std::optional<vb::VbError> error;  // it could not be read
};
DeviceFileBytes ReadDeviceFileBytes(const std::string& dataFolder);

// Re-creates gDeviceTable with a blank entry for every device ID and fills it
// from the device file in record order: record n into index n - 1, only
// whole records (a partial record at the end is not read). A missing file
// leaves the table as it was. A read failure is logged, and a folder or file
// access failure also shown; the entries read before it stay. Records past
// the last device ID are not read: the excess is logged once. eachRecord,
// when given, sees every record read with its index.
DeviceTableLoad LoadDeviceTable(const std::function<void(size_t index, const DeviceRecord&)>& eachRecord = {});
// The same from the device file as read.
DeviceTableLoad LoadDeviceTable(const DeviceFileBytes& file,
                                const std::function<void(size_t index, const DeviceRecord&)>& eachRecord = {});

// One row of the device list.
struct DeviceListRow {
  size_t index = 0;             // in gDeviceTable
  std::string description;      // trimmed
  std::string deviceID;         // trimmed
  std::string deviceType;       // type name, with the receiver type for speakers, pagers, audio outputs
  std::string defaultSettings;  // the description of the device's default alert
  std::string active;           // "Y"/"N"
  std::string icon;             // "Group", "UserOnCall" or "User"
  uint32_t colour = 0;          // text colour as 0xRRGGBB
  bool inactive = false;        // Active is "N": shown grey, refused by the send
};

// The table entry of a record, as the list's load makes it.
DeviceTableEntry DeviceTableEntryFor(const DeviceRecord& d);
// The row of one entry in use (table index given): icon and colour by the
// group, on-call and active flags.
DeviceListRow DeviceListRowFor(size_t index, const DeviceTableEntry& e, const std::string& settings);

// The device type text of an entry: "Pager, Alphanumeric", "Email Notification".
std::string DeviceTypeText(const DeviceTableEntry& e);
// The rows of the entries in use: typeFilter 0 takes every type, else only
// that DeviceTypeCode; hidden devices only with showHidden. settings holds
// the default-settings text by table index (missing: empty).
std::vector<DeviceListRow> DeviceListRows(int typeFilter, bool showHidden, const std::vector<std::string>& settings);

// Collects the Device IDs of the selected rows (in list order) into
// selection. An inactive device, or with strict a group device or one that
// needs a user-recorded voice message, stops it with its message; so does an
// empty selection. False then, with selection emptied.
bool CollectSelectedDevices(const std::vector<DeviceListRow>& selectedRows, bool strict,
                            std::vector<std::string>& selection);

// Marks the devices deleted in the device file (the records stay): each
// record is locked against the partner server, read, marked and written
// back. onDeleted follows each one written. A failure is logged and shown and
// ends the deletion; false then. gDeviceTable is not changed.
bool DeleteDevices(const std::vector<std::string>& ids, const std::function<void(const std::string& id)>& onDeleted);

}  // namespace orv

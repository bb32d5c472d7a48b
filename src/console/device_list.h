// The device list's reading of the device file into gDeviceTable, without
// any window: the main window adds its rows from the table afterwards.
#pragma once

namespace orv {

struct DeviceTableLoad {
  // The device file lies in the data folder.
  bool found = false;
  // The file was read to its end (a missing file is no failure).
  bool ok = false;
  // Whole records read.
  long records = 0;
};

// Re-creates gDeviceTable with a blank entry for every device ID and fills it
// from the device file in record order: record n into index n - 1, only
// whole records (a partial record at the end is not read). A missing file
// leaves the table as it was. A read failure is logged, and a folder or file
// access failure also shown; the entries read before it stay. A file with
// more records than devices is such a failure.
DeviceTableLoad LoadDeviceTable();

}  // namespace orv

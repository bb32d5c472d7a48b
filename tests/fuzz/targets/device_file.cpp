// A device file with the lookups of the alerting code: the first five bytes
// are the ID asked for (as text) and a group number, the rest is the file.
// The whole-file reads parse it from memory; the lookups of one record and
// the write-back go through the file, which is as small as the input.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "records/device.h"

using namespace orv;

ORV_FUZZ_TARGET(device_file) {
  if (size < 5) return 0;
  const std::string& folder = fuzz::KeptState();
  std::string id(reinterpret_cast<const char*>(data), 3);
  std::string group(reinterpret_cast<const char*>(data + 3), 2);
  const uint8_t* file = data + 5;
  const size_t fileSize = size - 5;

  bool overflow = false;
  std::vector<DeviceRecord> all = ReadDeviceRecords(DeviceBytesReader(file, fileSize), overflow);
  if (overflow || all.size() != fileSize / DeviceRecord::kSize) fuzz::Finding("a whole record was lost or made up");
  for (const DeviceRecord& d : ReadGroupMembers(DeviceBytesReader(file, fileSize), group)) {
    bool listed = false;
    for (int g = 1; g <= 10; ++g) listed = listed || d.GroupField(g) == group;
    if (!d.InUse() || d.IsGroup != "N" || !listed) fuzz::Finding("a group member that is none");
  }

  const std::string path = folder + "/Devices.DBS";
  fuzz::WriteFile(path, file, fileSize);
  std::vector<DeviceRecord> devices;
  GetDevice(devices, id, true);
  GetDevice(devices, std::to_string(data[0] % 12), true);
  GetGroupMembers(devices, group);
  // A record read and written back unchanged keeps its bytes.
  std::vector<uint8_t> before = fuzz::ReadFile(path);
  std::vector<DeviceRecord> one;
  if (GetDevice(one, "1") && !one.empty()) {
    WriteDeviceRecord(one[0], 1);
    if (fuzz::ReadFile(path) != before) fuzz::Finding("device record 1 changed by read and write");
  }
  return 0;
}

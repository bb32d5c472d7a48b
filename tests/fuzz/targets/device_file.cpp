// A device file with the lookups of the alerting code: the first five bytes
// are the ID asked for (as text) and a group number, the rest is the file.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "records/device.h"

using namespace orv;

ORV_FUZZ_TARGET(device_file) {
  if (size < 5) return 0;
  const std::string& folder = fuzz::FreshState();
  std::string id(reinterpret_cast<const char*>(data), 3);
  std::string group(reinterpret_cast<const char*>(data + 3), 2);
  fuzz::WriteFile(folder + "/Devices.DBS", data + 5, size - 5);
  std::vector<DeviceRecord> devices;
  GetDevice(devices, id, true);
  GetDevice(devices, std::to_string(data[0] % 12), true);
  GetDevice(devices, "");
  GetGroupMembers(devices, group);
  // A record read and written back unchanged keeps its bytes.
  std::vector<uint8_t> before = fuzz::ReadFile(folder + "/Devices.DBS");
  std::vector<DeviceRecord> one;
  if (GetDevice(one, "1") && !one.empty()) {
    WriteDeviceRecord(one[0], 1);
    if (fuzz::ReadFile(folder + "/Devices.DBS") != before) fuzz::Finding("device record 1 changed by read and write");
  }
  return 0;
}

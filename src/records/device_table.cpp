#include "records/device_table.h"

namespace orv {

std::vector<DeviceTableEntry> gDeviceTable;

}  // namespace orv

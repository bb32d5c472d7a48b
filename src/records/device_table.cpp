/*
 * Holds the single device table and registers its emptying on state reset.
 */
#include "records/device_table.h"

#include "core/server_state.h"

namespace orv {

std::vector<DeviceTableEntry> gDeviceTable;

namespace {
const StateReset kDeviceTableReset([] { gDeviceTable.clear(); });
}  // namespace

}  // namespace orv

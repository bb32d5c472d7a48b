// The Device Supervision port: check-ins and status reports of supervised
// devices, matched to the device table by serial number and stamped into the
// table and the device file; what matches nothing goes to the rejected-data log.
#pragma once

#include "protocols/handlers.h"

namespace orv {

void ProcessDeviceSupervision(int portIndex);
ProtocolHandlerEntry DeviceSupervisionEntry();

// MsgArchive/Supervision/Rejected Data.log of the data folder.
std::string RejectedDataLogPath();

}  // namespace orv

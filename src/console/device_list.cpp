#include "console/device_list.h"

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/vb.h"
#include "records/device.h"
#include "records/device_table.h"

namespace orv {

namespace {

DeviceTableEntry EntryFromRecord(const DeviceRecord& d) {
  DeviceTableEntry e;
  e.DeviceID = d.PagerNo;
  e.Description = d.UserName;
  e.OnCall = d.OnCall;
  e.IsGroup = d.IsGroup;
  e.Active = d.Active;
  e.Deleted = d.Deleted;
  e.ReceiverType = d.ReceiverType;
  e.DeviceType = d.DeviceType;
  e.AlertParam1 = d.AlertParam1;
  e.AlertParam2 = d.AlertParam2;
  e.AlertParam3 = d.AlertParam3;
  e.AlertParam4 = d.AlertParam4;
  e.AlertParam5 = d.AlertParam5;
  e.AlertParam6 = d.AlertParam6;
  e.DisplayAlignment = d.DisplayAlignment;
  e.EmailSubject = d.EmailSubject;
  e.SN = d.SN;
  // A device that is not in use takes no part in supervision, whatever its
  // record says.
  e.Supervised = d.InUse() && static_cast<bool>(d.Supervised);
  e.SVTestRequestTime = d.SupervisionRequestTime;
  e.SVTestResponseTime = d.SupervisionResponseTime;
  e.Hidden = static_cast<bool>(d.Hidden);
  return e;
}

void ReportLoadError(const vb::VbError& e) {
  LogError(e, "ID59");
  if (e.number == 75 || e.number == 76) {
    ShowMessage("Please confirm that the folder " + gDatabasePath +
                    " exists and that you have the appropriate access permissions.Check Configure under Setup menu. ",
                0, 0, kIconCritical);
  }
}

}  // namespace

DeviceTableLoad LoadDeviceTable() {
  DeviceTableLoad result;
  if (gDatabasePath.empty()) return result;
  std::string path = DeviceFilePath();
  if (!files::Exists(path)) return result;
  result.found = true;
  try {
    std::vector<uint8_t> file = recfile::ReadAll(path, false);
    gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
    const size_t whole = file.size() / DeviceRecord::kSize;
    for (size_t k = 0; k < whole; ++k) {
      // One record more than the table holds is an error; what was read stays.
      if (k >= gDeviceTable.size()) vb::Raise(9);
      auto first = file.begin() + static_cast<long>(k * DeviceRecord::kSize);
      RecordBuffer rec(std::vector<uint8_t>(first, first + static_cast<long>(DeviceRecord::kSize)));
      gDeviceTable[k] = EntryFromRecord(DeviceRecord::FromBytes(rec));
      ++result.records;
    }
    result.ok = true;
  } catch (const vb::VbException& ex) {
    ReportLoadError(ex.error);
  } catch (const std::exception& ex) {
    ReportLoadError(vb::VbError{7, ex.what()});
  }
  return result;
}

}  // namespace orv

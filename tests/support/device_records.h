// Device records as the device editor writes them, for the tests of the
// windows that open them, and the device in use that the tests and the
// benchmarks of the outputs page.
#pragma once

#include <string>

#include "core/vb.h"
#include "records/device.h"

namespace orv::test {

// A device as the editor saves it: a Local TX pager.
inline DeviceRecord EditorPager(int id, const std::string& name) {
  DeviceRecord d;
  d.PagerNo = vb::ZeroPad(id, 4);
  d.UserName = name;
  d.Service = "T";
  d.Capcode = "0001234";
  d.Baud = "1";
  d.Format = "P";
  d.Mode = "0";
  d.IsGroup = "N";
  d.GroupNo = "";
  for (int g = 1; g <= 10; ++g) d.GroupField(g) = "";
  d.ExtPhone = "";
  d.ExtCapcode = "0000000000";
  d.ExtPassword = "";
  d.TimeStamp = "Y";
  d.Active = "Y";
  d.DivertTo = "";
  d.ActivityCount = "000017";
  d.UserDep = "Lobby";
  d.Comments = "";
  d.Deleted = "N";
  d.Model = "";
  d.SN = "";
  d.DeviceType = "4";
  d.ReceiverType = "2";
  d.Message = "Call the desk";
  d.CustomizeAllowed = "Y";
  d.EmailSubject = "";
  d.TestResponsePort = 0;
  return d;
}

// A device in use, "Device <id>", paged through the service code as a
// device of the given type and receiver: in no group, not on call, its
// message open to change and diverted nowhere; the other fields as a new
// device file leaves them. A test sets what its case needs after this.
inline DeviceRecord ActiveDevice(int id, const std::string& service, const std::string& type,
                                 const std::string& receiver = "2") {
  DeviceRecord d = BlankDeviceRecord();
  d.PagerNo = vb::ZeroPad(id, 4);
  d.UserName = "Device " + std::to_string(id);
  d.Service = service;
  d.DeviceType = type;
  d.ReceiverType = receiver;
  d.Active = "Y";
  d.Deleted = "N";
  d.IsGroup = "N";
  d.OnCall = "N";
  d.CustomizeAllowed = "Y";
  d.DivertTo = "0000";
  return d;
}

// A numeric pager on PC card 1 (capcode 1234567 at 512 baud, mode 3, no time
// stamp): what the simulated card's pages are checked against.
inline DeviceRecord CardPager(int id) {
  DeviceRecord d = ActiveDevice(id, "1", "4");
  d.Format = "P";
  d.Capcode = "1234567";
  d.Baud = "5";
  d.Mode = "3";
  d.TimeStamp = "N";
  return d;
}

}  // namespace orv::test

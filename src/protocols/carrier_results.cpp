#include "protocols/carrier_results.h"

#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"

namespace orv {

namespace {

EventRecord CarrierPageEvent(const PortState& st, const std::string& source) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventPage;
  e.Source = source;
  e.SourceID = 0;
  e.DeviceNo = EventDeviceNumber(st.DeviceID);
  e.MessageLength = kEventMessageWidth;
  e.Message = st.MessageText;
  return e;
}

}  // namespace

void ReportCarrierPageSent(const PortState& st) {
  const EventRecord e = CarrierPageEvent(st, st.Source);
  ReportEventToMonitors(e);
  ArchiveEvent(e, false, "");
}

void ReportCarrierPageFailed(int portIndex, const PortState& st, const std::string& reason, const std::string& why) {
  FailPortPage(portIndex, st.QueueFile, st.DeviceID, st.MessageText, reason, why);
}

}  // namespace orv

#include <cmath>

#include "protocols/crc16.h"

namespace orv {

void FillCarrierPage(PortState& st, const QueueMessage& message, const DeviceRecord& device) {
  auto text = [](const std::string& field) { return vb::Trim(field.substr(0, field.find('\0'))); };
  st.Device = device;
  st.DeviceID = device.PagerNo;
  st.PhoneNumber = text(device.ExtPhone);
  st.Password = text(device.ExtPassword);
  const double pager = vb::Val(text(device.ExtCapcode));
  st.PagerID = std::to_string(static_cast<long long>(std::floor(pager)));
  st.MessageText = message.Text;
  st.QueueFile = message.FileName;
  st.Source = message.Source;
}

std::string TAPClientBlock(const std::string& pagerID, const std::string& text) {
  const std::string block = "\x02" + pagerID + "\r" + text + "\r\x03";
  // Wide enough for any block; only the low 12 bits make the checksum.
  unsigned long sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c);
  return block + GetTAPChecksum(static_cast<int>(sum & 0xFFF)) + "\r";
}

}  // namespace orv

#include "protocols/carrier_results.h"

#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "protocols/serial_ports.h"

namespace orv {

namespace {

EventRecord CarrierPageEvent(const PortState& st, const std::string& source) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventPage;
  e.Source = source;
  e.SourceID = 0;
  const double id = vb::Val(st.DeviceID);
  e.DeviceNo = (id >= 0 && id <= 9999) ? static_cast<int32_t>(id) : 0;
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

void ArchiveCarrierPageFailed(const PortState& st, const std::string& reason) {
  ArchiveEvent(CarrierPageEvent(st, "PF000"), true, reason);
}

}  // namespace orv

#include "queue/page_reports.h"

#include <vector>

#include "core/log.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "queue/page_words.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "records/device.h"

namespace orv {

namespace {

// The event of a page from source, the page in words by the device it was for
// as the device file holds it now (a deleted device by its record; one never
// written shows the text as queued).
EventRecord PageEvent(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventPage;
  e.Source = source;
  e.SourceID = 0;
  e.DeviceNo = deviceNo;
  std::vector<DeviceRecord> found;
  if (deviceNo >= 0 && deviceNo <= 9999) (void)GetDevice(found, vb::ZeroPad(deviceNo, 4));
  if (found.empty()) found.assign(1, BlankDeviceRecord());
  e.Message = vb::FixedWidth(DescribePage(found.front(), text, QueueNameOf(name)), kEventMessageWidth);
  e.MessageLength = kEventMessageWidth;
  return e;
}

EventRecord FailedEvent(const std::string& name, int32_t deviceNo, const std::string& text, FailureReason reason) {
  EventRecord e = PageEvent(name, deviceNo, text, "PF000");
  // The monitors name the reason by this code.
  e.SourceID = static_cast<int32_t>(reason);
  return e;
}

}  // namespace

void ReportSentPage(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source,
                    SentRow row) {
  const EventRecord e = PageEvent(name, deviceNo, text, source);
  if (row == SentRow::kShow) ReportEventToMonitors(e);
  if (deviceNo > 0) ArchiveEvent(e, false, "");
  EndPageInHand(name);
}

void ShowPageSending(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source) {
  ReportEventToMonitors(PageEvent(name, deviceNo, text, source));
}

void ReportFailedPage(const std::string& name, int32_t deviceNo, const std::string& text, FailureReason reason,
                      const std::string& why, const char* tag) {
  const EventRecord e = FailedEvent(name, deviceNo, text, reason);
  LogError("Queue file " + QueueNameOf(name) + " was not sent: " + why + "; archived as a failed page.", tag, true);
  ReportEventToMonitors(e);
  ArchiveEvent(e, true, FailureReasonCode(reason));
  EndPageInHand(name);
}

void ArchiveFailedPage(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& source,
                       FailureReason reason) {
  if (deviceNo > 0) ArchiveEvent(PageEvent(name, deviceNo, text, source), true, FailureReasonCode(reason));
  EndPageInHand(name);
}

}  // namespace orv

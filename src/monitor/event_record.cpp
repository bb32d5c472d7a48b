/*
 * Stamps new event records with time and user tag, and normalizes device IDs and zero-padded text.
 */
#include "monitor/event_record.h"

#include "core/globals.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "records/device.h"

namespace orv {

ORV_RECORD_IMPL(EventRecord, ORV_EVENT_RECORD_FIELDS)

EventRecord NewEventRecord() {
  EventRecord r;
  r.DateTime = vb::ToOleDate(runtime().now());
  r.UserTag = vb::Left(gUserTag, 25);
  return r;
}

int32_t EventDeviceNumber(std::string_view deviceID) {
  const double v = vb::Val(deviceID);
  // Range is tested before the cast, since converting an oversized double is undefined; 9999.5
  // gives 0.
  return v >= 0 && v <= DeviceRecord::kMaxDevices ? static_cast<int32_t>(v) : 0;
}

std::string EventText(const std::string& field) {
  const size_t nul = field.find('\0');
  // Cut first: trailing zero bytes would shield blanks from Trim.
  return vb::Trim(nul == std::string::npos ? std::string_view(field) : std::string_view(field).substr(0, nul));
}

}  // namespace orv

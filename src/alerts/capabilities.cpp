/*
 * Answers yes-or-no questions about what kind of device a record describes. The functions that
 * take a device ID look the record up through ReadDevice and then test its type and receiver, so a
 * device that is not found gets the answer false.
 */
#include "alerts/capabilities.h"

#include <vector>

#include "alerts/alert_codes.h"

namespace orv {

namespace {

// Reads the device; false when GetDevice does not find it.
bool ReadDevice(const std::string& deviceID, DeviceRecord& out) {
  std::vector<DeviceRecord> devices;
  if (!GetDevice(devices, deviceID, false) || devices.empty()) return false;
  out = devices.front();
  return true;
}

}  // namespace

bool RecordAcceptsText(const DeviceRecord& d) {
  const int receiver = ReceiverTypeValue(d);
  const std::string& type = d.DeviceType;
  // Pagers are refused only for receivers 4 and 5, so a blank receiver type, read as 0, still
  // accepts text. Speakers and audio outputs below need one exact receiver.
  if (type == "4") return receiver != 4 && receiver != 5;
  if (type == "5" || type == "6" || type == "8") return true;
  if (type == "1") return receiver == 4;
  if (type == "7") return receiver == 3;
  return false;
}

bool RecordNeedsFormatting(const DeviceRecord& d) { return d.DeviceType == "5" || d.DeviceType == "6"; }

bool DeviceAcceptsText(const std::string& deviceID) {
  DeviceRecord d;
  return ReadDevice(deviceID, d) && RecordAcceptsText(d);
}

bool DeviceNeedsFormatting(const std::string& deviceID) {
  DeviceRecord d;
  return ReadDevice(deviceID, d) && RecordNeedsFormatting(d);
}

bool IsLiveSpeaker(const std::string& deviceID) {
  DeviceRecord d;
  return ReadDevice(deviceID, d) && d.DeviceType == "1" && ReceiverTypeValue(d) == 3;
}

bool IsSameDeviceType(const DeviceRecord& a, const DeviceRecord& b) {
  return a.DeviceType == b.DeviceType && a.ReceiverType == b.ReceiverType;
}

}  // namespace orv

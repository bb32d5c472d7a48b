#include "protocols/device_supervision.h"

#include <cerrno>
#include <cstdio>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "records/device.h"
#include "records/device_table.h"

namespace orv {

namespace {

constexpr size_t kCheckInLength = 7;

// The first supervised entry, from device 1 up, whose serial number ends in tail.
DeviceTableEntry* FindSupervised(const std::string& tail) {
  for (DeviceTableEntry& e : gDeviceTable) {
    if (!e.Supervised) continue;
    const std::string sn = RecordText(e.SN);
    if (sn.size() >= tail.size() && sn.compare(sn.size() - tail.size(), tail.size(), tail) == 0) return &e;
  }
  return nullptr;
}

// Stamps an answer to a supervision request into the entry and the device's
// record on disk; nothing when the record cannot be read.
void StampResponse(DeviceTableEntry& entry, int portIndex, const std::string* report) {
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, entry.DeviceID, false)) return;
  const double now = vb::ToOleDate(runtime().now());
  entry.SVTestResponseTime = now;
  entry.SVTestResponseSource = static_cast<int16_t>(portIndex + 1);
  if (report) entry.SVQueryResponse = *report;
  // Only the time, over the record as it stands: a Save of the device made
  // meanwhile (here or on the partner) keeps its fields.
  WriteSupervisionTimes(static_cast<int32_t>(vb::Val(entry.DeviceID)), std::nullopt, now);
}

// True when the report was matched to a device.
bool AcceptReport(int portIndex, const std::string& report) {
  if (report.size() == kCheckInLength) {
    DeviceTableEntry* entry = FindSupervised(report.substr(1));
    if (!entry) return false;
    StampResponse(*entry, portIndex, nullptr);
    return true;
  }
  if (report.size() < 9 || report[8] != 'S') return false;
  DeviceTableEntry* entry = FindSupervised(report.substr(0, 8));
  if (!entry) return false;
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, entry->DeviceID, false)) return true;
  if (vb::Val(vb::Mid(report, 10, 2)) == 1) {
    StampResponse(*entry, portIndex, &report);
  } else {
    entry->QueryResponseDateTime = vb::ToOleDate(runtime().now());
    entry->SVQueryResponse = report;
  }
  return true;
}

void AppendRejected(int portIndex, const std::string& text) {
  const std::string line = "Date & Time: " + vb::NowText(runtime().now()) + ", COM: " + std::to_string(portIndex + 1) +
                           ", Data: " + text + "\r\n";
  const std::string path = RejectedDataLogPath();
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) throw vb::VbException(vb::ErrorFromErrno(errno, path));
  const size_t written = std::fwrite(line.data(), 1, line.size(), f);
  const int err = written == line.size() ? 0 : errno;
  if (std::fclose(f) != 0 || err != 0) throw vb::VbException(vb::ErrorFromErrno(err ? err : errno, path));
}

}  // namespace

std::string RejectedDataLogPath() {
  return files::ResolvePathNoCase(gDatabasePath, "MsgArchive/Supervision/Rejected Data.log");
}

void ProcessDeviceSupervision(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  std::string text = st->LineBuffer;
  std::erase(text, '\n');
  // The text is taken before it is judged: a text that fails is logged once, not retried.
  st->LineBuffer.clear();
  try {
    const size_t bang = text.find('!');
    const size_t star = bang == std::string::npos ? std::string::npos : text.find('*', bang);
    const bool accepted = star != std::string::npos && AcceptReport(portIndex, text.substr(bang + 1, star - bang - 1));
    if (!accepted) AppendRejected(portIndex, text);
  } catch (const vb::VbException& e) {
    LogError(e.error.text(), "ID152", true);
  } catch (const std::exception& e) {
    LogError(vb::VbError{51, e.what()}.text(), "ID152", true);
  }
}

ProtocolHandlerEntry DeviceSupervisionEntry() {
  return {.name = "ProcessDeviceSupervision", .handler = ProcessDeviceSupervision};
}

}  // namespace orv

#include "outputs/supervision_cycle.h"

#include <cerrno>
#include <cmath>
#include <unistd.h>

#include "alerts/capabilities.h"
#include "core/email.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "protocols/device_supervision.h"
#include "protocols/serial_ports.h"
#include "queue/queue_message.h"
#include "records/device.h"
#include "records/code_tables.h"
#include "records/device_table.h"
#include "records/tables.h"

namespace orv {

int16_t gSupervisionState = 0;
int16_t gSupervisionTicks = 0;
int16_t gSupervisionDevice = 0;
bool gSupervisionBusy = false;

const char* const kSupervisionFailureText =
    "Some failures were detected during the last device supervision test. Please review the system's device "
    "supervision report for details and inspect the respective devices.";

namespace {

const StateReset kSupervisionCycleReset([] {
  gSupervisionState = 0;
  gSupervisionTicks = 0;
  gSupervisionDevice = 0;
  gSupervisionBusy = false;
});


constexpr const char* kSupervisionTag = "ID153";

// The cycle's device ID range, limited to the IDs a device can have and to
// the table as loaded: first and last index (last < first: no device).
struct Range {
  int first = 0;
  int last = -1;
};
Range CycleRange() {
  int from = gSystemSettings.DeviceIDFrom < 1 ? 1 : gSystemSettings.DeviceIDFrom;
  int to = gSystemSettings.DeviceIDTo > kDeviceTableSize ? kDeviceTableSize : gSystemSettings.DeviceIDTo;
  int size = static_cast<int>(gDeviceTable.size());
  if (to > size) to = size;
  return {from - 1, to - 1};
}

// An OLE date in whole seconds, so that two stamps compare as the seconds
// they name.
long long WholeSeconds(double oleDate) { return static_cast<long long>(std::floor(oleDate * 86400.0 + 1e-6)); }

// The request went out and no answer came after it.
bool Unanswered(const DeviceTableEntry& d) {
  return WholeSeconds(d.SVTestResponseTime) - WholeSeconds(d.SVTestRequestTime) < 0;
}

bool MeetsCondition(const DeviceTableEntry& d, int16_t state) {
  switch (state) {
    case 1: return d.SVTestRequestCount == 0;
    case 2: return d.SVTestRequestCount == 1 && Unanswered(d);
    case 3: return d.SVTestRequestCount == 2 && Unanswered(d);
    default: return false;
  }
}

// One scan of passes 1 to 3: at most one request per tick.
void Scan() {
  if (gSupervisionBusy) return;
  gSupervisionBusy = true;
  struct Clear {
    ~Clear() { gSupervisionBusy = false; }
  } clear;
  const Range r = CycleRange();
  int hit = -1;
  for (int i = gSupervisionDevice < 0 ? 0 : gSupervisionDevice; i <= r.last; ++i) {
    const DeviceTableEntry& d = gDeviceTable[static_cast<size_t>(i)];
    if (d.Supervised && MeetsCondition(d, gSupervisionState)) {
      hit = i;
      break;
    }
  }
  if (hit < 0) {
    gSupervisionDevice = static_cast<int16_t>(r.first);
    gSupervisionTicks = 0;
    ++gSupervisionState;
    return;
  }
  gSupervisionDevice = static_cast<int16_t>(hit);
  DeviceTableEntry& d = gDeviceTable[static_cast<size_t>(hit)];
  const std::string id = vb::ZeroPad(hit + 1, 4);
  if (!SendSupervisionRequest(id, kSupervisionStatusRequest, false)) {
    // The table still lists a device the device file no longer holds, or
    // the queue refused the request (logged there): it is counted as asked,
    // so that the pass moves on instead of finding it again on every tick.
    if (d.SVTestRequestCount < 255) ++d.SVTestRequestCount;
    std::vector<DeviceRecord> found;
    if (!GetDevice(found, id, false))
      LogError("Device supervision: device " + id + " is no longer in the device file; no request was sent",
               kSupervisionTag, false);
  }
}

void StartCycle() {
  const std::string rejected = RejectedDataLogPath();
  // A log that cannot be removed is reported; the cycle runs all the same.
  if (::unlink(rejected.c_str()) != 0 && errno != ENOENT)
    LogError(vb::ErrorFromErrno(errno, rejected).text() + " (" + rejected + ")", kSupervisionTag, false);
  for (size_t i = 0; i < gSerialPorts.size(); ++i) {
    if (PortProtocol(gSerialPorts[i]) != kProtocolDeviceSupervision) continue;
    if (i < gCommPorts.size() && gCommPorts[i] && gCommPorts[i]->PortOpen()) gCommPorts[i]->InBufferCount(0);
    if (i < gPortStates.size()) {
      gPortStates[i].RxBuffer.clear();
      gPortStates[i].LineBuffer.clear();
      gPortStates[i].PendingLine.clear();
    }
  }
  const Range r = CycleRange();
  for (int i = r.first; i <= r.last; ++i) {
    DeviceTableEntry& d = gDeviceTable[static_cast<size_t>(i)];
    if (!d.Supervised) continue;
    d.SVTestRequestCount = 0;
    d.SVTestResponseSource = 0;
    d.SVQueryResponse.clear();
    d.SVTestFailure = 0;
  }
  gSupervisionDevice = static_cast<int16_t>(r.first);
  gSupervisionTicks = 0;
  gSupervisionState = 1;
}

void AlertAdministrator() {
  const std::string address = vb::Trim(gSystemSettings.AdminEmail);
  if (!address.empty()) {
    EmailMessage mail;
    mail.Address = address;
    mail.Subject = gAppName + " Administrator Alert";
    mail.Text = kSupervisionFailureText;
    StartEmail(mail);
  }
  if (gSystemSettings.AdminDevice >= 1) {
    const std::string id = vb::ZeroPad(gSystemSettings.AdminDevice, 4);
    std::vector<DeviceRecord> found;
    if (GetDevice(found, id, false)) {
      QueueMessage m;
      m.DeviceID = id;
      m.Priority = 9;
      m.Source = "PN000";
      m.AppendUserInfo = true;
      if (DeviceAcceptsText(id)) {
        m.Text = gAppName + " Administrator Alert: " + kSupervisionFailureText;
      } else {
        m.UseDeviceMessage = true;
      }
      LogQueueRefusal(m, QueueAlert(m), kSupervisionTag, "not sent; the administrator e-mail still goes out");
    }
  }
}

void RunState() {
  switch (gSupervisionState) {
    case 0:
      StartCycle();
      break;
    case 1:
      Scan();
      break;
    case 2:
    case 3:
      // Answers to the last pass get one tick to arrive.
      if (gSupervisionTicks > 1) Scan();
      break;
    case 4:
      gSupervisionTicks = 0;
      gSupervisionState = 5;
      break;
    case 5:
      if (gSupervisionTicks < 9) break;
      gSupervisionTicks = 0;
      ArchiveSupervisionResults();
      gSupervisionState = 6;
      break;
    case 6: {
      if (gSupervisionTicks < 3) break;
      gSupervisionTicks = 0;
      const Range r = CycleRange();
      bool failed = false;
      for (int i = r.first; i <= r.last && !failed; ++i) {
        const DeviceTableEntry& d = gDeviceTable[static_cast<size_t>(i)];
        failed = d.Supervised && d.SVTestFailure != 0;
      }
      // One alert for the whole cycle, however many devices failed.
      if (failed) AlertAdministrator();
      gSupervisionState = 7;
      break;
    }
    case 7:
      KillSupervisionTimer();
      gSupervisionBusy = false;
      gSupervisionDevice = 0;
      gSupervisionState = 0;
      break;
    default:
      // A state outside the table ends the cycle as state 7 does.
      gSupervisionState = 7;
      break;
  }
}

}  // namespace

bool SendSupervisionRequest(const std::string& deviceID, int kind, bool interactive) {
  if (kind < 1 || kind > 4) return false;
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, deviceID, false)) return false;
  const double id = vb::Val(deviceID);
  if (id < 1 || id > kDeviceTableSize || id != std::floor(id)) return false;
  const size_t index = static_cast<size_t>(id) - 1;

  QueueMessage m;
  m.DeviceID = vb::ZeroPad(static_cast<long long>(id), 4);
  m.Text = "QS0" + std::to_string(kind);
  m.Source = "PS000";
  m.Priority = interactive ? 9 : 1;
  // One that may still be queued may still ask the device: its answer is
  // awaited as any other's.
  if (const QueueOutcome outcome = QueueAlert(m); outcome == QueueOutcome::kNotQueued) {
    // Not asked: no answer is awaited.
    LogQueueRefusal(m, outcome, kSupervisionTag, "the device was not asked");
    return false;
  }

  DeviceTableEntry* entry = index < gDeviceTable.size() ? &gDeviceTable[index] : nullptr;
  if (interactive && entry) {
    // The running cycle keeps its own place in the range.
    if (gSupervisionState == 0) gSupervisionDevice = static_cast<int16_t>(index);
    // Pending until the encoder driver stamps the real transmission time, so
    // that an answer only counts once the request has gone out.
    const double pending = vb::ToOleDate(runtime().now()) + 1.0;
    if (kind == kSupervisionStatusRequest) entry->SVTestRequestTime = pending;
    else entry->QueryRequestDateTime = pending;
  }
  if (kind == kSupervisionStatusRequest && entry && entry->SVTestRequestCount < 255) ++entry->SVTestRequestCount;
  return true;
}

void SupervisionStep() {
  if (gSupervisionTicks < 32767) ++gSupervisionTicks;
  try {
    RunState();
  } catch (const vb::VbException& e) {
    LogError(e.error, kSupervisionTag);
  } catch (const std::exception& e) {
    LogError(vb::VbError{5, e.what()}, kSupervisionTag);
  }
}

void InstallSupervisionCycle() { timerHooks().supervisionStep = SupervisionStep; }

}  // namespace orv

// The passes of timers 4 to 6: one supervision scan tick over a full device
// table, one network-alert pass over a folder of alerts, one pass over
// today's schedule. The network-alert pass lets the message loop run after
// every file, so it is measured under the program's runtime (Qt) as well.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "alerts/network_alerts.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "outputs/schedule_runner.h"
#include "outputs/supervision_cycle.h"
#include "records/device.h"
#include "records/device_table.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "support/core_app.h"
#include "support/temp_folder.h"

namespace timer_passes_bench {
namespace {

using namespace orv;

struct TempFolder {
  TempFolder() {
    path = test::NewTempFolder("bench");
    gDatabasePath = path;
    gProgramFolder = path;
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

// A device file of 9999 supervised devices and a full table of them.
void SupervisedTable(const std::string& folder) {
  std::filesystem::create_directories(folder + "/MsgQueue");
  CreateDeviceDatabase();
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  for (int id = 1; id <= kDeviceTableSize; ++id) {
    DeviceTableEntry& e = gDeviceTable[static_cast<size_t>(id - 1)];
    e.DeviceID = vb::ZeroPad(id, 4);
    e.Deleted = "N";
    e.Supervised = true;
    e.SN = vb::ZeroPad(10000000 + id, 8) + "  ";
  }
  DeviceRecord d = BlankDeviceRecord();
  d.PagerNo = "9999";
  d.Deleted = "N";
  d.Active = "Y";
  d.IsGroup = "N";
  d.DeviceType = "1";
  d.ReceiverType = "4";
  WriteDeviceRecord(d, 9999);
  gSystemSettings.DeviceIDFrom = 1;
  gSystemSettings.DeviceIDTo = 9999;
}

// A tick of pass 1 that walks all 9999 entries and finds every device asked:
// the pass ends.
void BM_SupervisionScanTickNoHit(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  TempFolder tmp;
  SupervisedTable(tmp.path);
  for (DeviceTableEntry& e : gDeviceTable) e.SVTestRequestCount = 1;
  for (auto _ : state) {
    gSupervisionState = 1;
    gSupervisionDevice = 0;
    SupervisionStep();
    benchmark::DoNotOptimize(gSupervisionState);
  }
  gDeviceTable.clear();
  setRuntime(nullptr);
}
BENCHMARK(BM_SupervisionScanTickNoHit)->Unit(benchmark::kMicrosecond);

// A tick of pass 1 whose only device left is the last one: the walk, the
// device read and the queued request.
void BM_SupervisionScanTickRequestsTheLast(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  TempFolder tmp;
  SupervisedTable(tmp.path);
  for (DeviceTableEntry& e : gDeviceTable) e.SVTestRequestCount = 1;
  for (auto _ : state) {
    gDeviceTable.back().SVTestRequestCount = 0;
    gSupervisionState = 1;
    gSupervisionDevice = 0;
    SupervisionStep();
    state.PauseTiming();
    std::filesystem::remove_all(tmp.path + "/MsgQueue");
    std::filesystem::create_directories(tmp.path + "/MsgQueue");
    state.ResumeTiming();
  }
  gDeviceTable.clear();
  setRuntime(nullptr);
}
BENCHMARK(BM_SupervisionScanTickRequestsTheLast)->Unit(benchmark::kMicrosecond);

// A folder of n text alerts of one line each, all recent, monitoring on.
void AlertFolder(const std::string& folder, int n) {
  const std::string dir = folder + "/Global/NetworkAlert";
  std::filesystem::create_directories(dir);
  for (int i = 0; i < n; ++i) {
    std::ofstream(dir + "/" + vb::ZeroPad(i % 9999 + 1, 4) + vb::ZeroPad(i, 5) + "_PN000.NP5")
        << "Network alert number " << i << " for the ward\r\n";
  }
  gSystemSettings.NetworkAlertMonitoringActive = true;
  gSystemSettings.NetworkAlertIgnoreTime = 999;
}

void BM_NetworkAlertPassSim(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  TempFolder tmp;
  AlertFolder(tmp.path, static_cast<int>(state.range(0)));
  sim.setNow(Clock::now());
  for (auto _ : state) {
    NetworkAlertStep();
    benchmark::DoNotOptimize(gNetworkAlerts.size());
  }
  gNetworkAlertFiles.clear();
  gNetworkAlerts.clear();
  gPreviousNetworkAlerts.clear();
  setRuntime(nullptr);
}
BENCHMARK(BM_NetworkAlertPassSim)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_NetworkAlertPassQt(benchmark::State& state) {
  test::CoreApp();
  QtRuntime rt;
  setRuntime(&rt);
  TempFolder tmp;
  AlertFolder(tmp.path, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    NetworkAlertStep();
    benchmark::DoNotOptimize(gNetworkAlerts.size());
  }
  gNetworkAlertFiles.clear();
  gNetworkAlerts.clear();
  gPreviousNetworkAlerts.clear();
  setRuntime(nullptr);
}
BENCHMARK(BM_NetworkAlertPassQt)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Today's 500 entries all active, none in this minute: every entry is
// compared and re-armed, nothing is queued.
void BM_SchedulePass(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  gScheduledEvents.assign(kScheduledEventCount, ScheduledEventRecord{});
  for (size_t i = 0; i < gScheduledEvents.size(); ++i) {
    gScheduledEvents[i] = DefaultScheduledEvent(i);
    gScheduledEvents[i].Active = "Y";
    gScheduledEvents[i].DeviceID = "0001";
    gScheduledEvents[i].EventTime = "11:59 PM";
  }
  for (auto _ : state) {
    ScheduleStep();
    benchmark::DoNotOptimize(gScheduledEvents.data());
  }
  gScheduledEvents.clear();
  setRuntime(nullptr);
}
BENCHMARK(BM_SchedulePass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace timer_passes_bench

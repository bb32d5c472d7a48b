// The main window's device list at 9,999 devices (reload, column sort, a
// search keystroke, a filter change) on the offscreen platform, and the
// queue and hot-standby timer ticks of an idle server.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "console/lifecycle.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "queue/standby_markers.h"
#include "records/device.h"
#include "records/device_table.h"
#include "records/tables.h"
#include "support/device_records.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace console_bench {
namespace {

using namespace orv;

long RssKiB() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A data folder with 9,999 devices of mixed kinds, once per process.
const std::string& DataFolder() {
  static std::string folder = [] {
    std::string root = test::NewProgramFolder("console-bench", {"System", "MsgQueue"});
    std::string data = root + "/data";
    files::MakeDirs(root + "/partner");
    gDatabasePath = data;
    std::ofstream(data + "/Devices.DBS").close();
    const char* types[] = {"1", "4", "5", "6", "7"};
    for (int id = 1; id <= 9999; ++id) {
      DeviceRecord d = test::ActiveDevice(id, "W", types[id % 5], "1");
      d.UserName = "Device " + std::to_string((id * 7919) % 10007);
      d.Active = id % 13 ? "Y" : "N";
      d.IsGroup = id % 97 ? "N" : "Y";
      d.OnCall = id % 11 ? "N" : "Y";
      // The message and divert as a new device file has them.
      d.CustomizeAllowed = BlankDeviceRecord().CustomizeAllowed;
      d.DivertTo = BlankDeviceRecord().DivertTo;
      WriteDeviceRecord(d, id);
    }
    return root;
  }();
  return folder;
}

void Prepare(const std::string& root) {
  gProgramFolder = root;
  gDatabasePath = root + "/data";
  gSecondaryPath = root + "/partner";
  gDatabaseExists = true;
  gIsMasterServer = true;
  gMasterConfigured = true;
  gSystemSettings = SystemSettings{};
  gSystemSettings.ScheduledEventsFile = gDatabasePath + "/System/PPM_Events.DBS";
}

// A loaded main window over the folder, on the simulated runtime (the list
// work is the same under either runtime; the window is what is measured).
struct Window {
  SimRuntime sim;
  std::unique_ptr<ZT_MainForm> form;
  Window() {
    test::OffscreenApp();
    setRuntime(&sim);
    Prepare(DataFolder());
    gTickTimerID = gPortTimerID = gQueueTimerID = gScheduleTimerID = gNetworkAlertTimerID = gSupervisionTimerID = 0;
    form = std::make_unique<ZT_MainForm>();
    form->setEndProgram([] {});
    form->Load();
  }
  ~Window() {
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    setRuntime(nullptr);
  }
};

void BM_GetUsers(benchmark::State& state) {
  Window w;
  // The memory of one full list: from an empty table and list to a reload.
  w.form->deviceModel()->clear();
  std::vector<DeviceTableEntry>().swap(gDeviceTable);
  ::malloc_trim(0);
  long before = RssKiB();
  w.form->GetUsers();
  long after = RssKiB();
  for (auto _ : state) w.form->GetUsers();
  state.counters["rows"] = w.form->deviceModel()->rowCount();
  state.counters["list_rss_KiB"] = static_cast<double>(after - before);
}
BENCHMARK(BM_GetUsers)->Unit(benchmark::kMillisecond);

void BM_ColumnSort(benchmark::State& state) {
  Window w;
  int column = 0;
  for (auto _ : state) w.form->SortByColumn(column++ % 4);
}
BENCHMARK(BM_ColumnSort)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
  Window w;
  w.form->searchIn()->setCurrentIndex(1);
  // Texts found near the end of the list, or not at all.
  const char* texts[] = {"Device 9", "Device 99", "Device 999", "zz"};
  int i = 0;
  for (auto _ : state) w.form->searchBox()->setText(texts[i++ % 4]);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_FilterChange(benchmark::State& state) {
  Window w;
  int i = 0;
  for (auto _ : state) w.form->deviceTypeFilter()->setCurrentIndex(++i % 2 ? 4 : 0);
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond);

// Timer ticks of an idle server, without a window.
struct Server {
  SimRuntime sim;
  std::unique_ptr<ServerLifecycle> lc;
  Server() {
    setRuntime(&sim);
    Prepare(DataFolder());
    gDatabaseExists = true;
    gHasHotStandbyPort = true;
    WriteModeFile(gDatabasePath, kModeActiveMaster);
    WriteModeFile(gSecondaryPath, kModeNotActive);
    lc = std::make_unique<ServerLifecycle>();
  }
  ~Server() {
    lc.reset();
    gHasHotStandbyPort = false;
    setRuntime(nullptr);
  }
};

void BM_CheckTXTickIdle(benchmark::State& state) {
  Server s;
  for (auto _ : state) {
    ++gTickCount;
    s.lc->CheckTXTick();
  }
}
BENCHMARK(BM_CheckTXTickIdle)->Unit(benchmark::kMicrosecond);

void BM_StandbyTick(benchmark::State& state) {
  Server s;
  for (auto _ : state) s.lc->SystemStatusTick();
}
BENCHMARK(BM_StandbyTick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace console_bench

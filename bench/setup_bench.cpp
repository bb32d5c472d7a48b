// A first save of the configuration: the settings, the data folder tree and
// the device file of a new data folder, with and without the devices'
// restart; the device file's creation alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>

#include "bench_folders.h"
#include "console/lifecycle.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "records/device.h"
#include "setup/configuration.h"
#include "support/core_app.h"

namespace setup_bench {
namespace {

using orv::bench::ProgramFolder;

template <class Rt>
void FirstSave(benchmark::State& state, bool restartDevices) {
  orv::test::CoreApp();
  Rt rt;
  orv::setRuntime(&rt);
  ProgramFolder dir;
  orv::LoadSystemSettings();
  orv::ServerLifecycle lifecycle;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string data = dir.path + "/data" + std::to_string(n++);
    orv::gDatabaseExists = false;
    orv::ConfigValues v = orv::LoadConfigurationValues();
    // The dialog as it showed the values loaded; the user typed the new folder.
    const orv::ConfigValues shown = v;
    v.path = data;
    orv::ConfigureContext ctx;
    ctx.shown = &shown;
    if (restartDevices) ctx.startDevices = [&](bool init) { return lifecycle.StartDevices(init); };
    state.ResumeTiming();
    // The folder question is answered Yes by the runtime's default reply
    // script (OK counts as not Yes), so the folder is made first.
    std::filesystem::create_directory(data);
    benchmark::DoNotOptimize(orv::UpdateConfiguration(v, ctx));
    state.PauseTiming();
    std::filesystem::remove_all(data);
    state.ResumeTiming();
  }
  for (auto stop : {orv::StopTickTimer, orv::StopPortTimer, orv::StopQueueTimer, orv::StopScheduleTimer,
                    orv::StopNetworkAlertTimer, orv::StopSupervisionTimer})
    stop();
  orv::ResetServerState();
  orv::setRuntime(nullptr);
}

void BM_FirstSaveWithoutDevices(benchmark::State& state) { FirstSave<orv::SimRuntime>(state, false); }
BENCHMARK(BM_FirstSaveWithoutDevices)->Unit(benchmark::kMillisecond);

void BM_FirstSaveEndToEnd(benchmark::State& state) { FirstSave<orv::SimRuntime>(state, true); }
BENCHMARK(BM_FirstSaveEndToEnd)->Unit(benchmark::kMillisecond);

void BM_FirstSaveEndToEndQt(benchmark::State& state) { FirstSave<orv::QtRuntime>(state, true); }
BENCHMARK(BM_FirstSaveEndToEndQt)->Unit(benchmark::kMillisecond);

void BM_CreateDataFolderTree(benchmark::State& state) {
  ProgramFolder dir;
  int n = 0;
  for (auto _ : state) {
    std::string data = dir.path + "/tree" + std::to_string(n++);
    orv::CreateDataFolderTree(data);
    state.PauseTiming();
    std::filesystem::remove_all(data);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateDataFolderTree)->Unit(benchmark::kMicrosecond);

// A new data folder's device file: 9999 blank records in one buffered write.
void BM_CreateDeviceDatabase(benchmark::State& state) {
  ProgramFolder dir;
  orv::gDatabasePath = dir.path;
  const std::string file = dir.path + "/Devices.DBS";
  for (auto _ : state) {
    benchmark::DoNotOptimize(orv::CreateDeviceDatabase());
    state.PauseTiming();
    std::filesystem::remove(file);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(orv::DeviceRecord::kSize) *
                          orv::DeviceRecord::kMaxDevices);
  orv::gDatabasePath.clear();
}
BENCHMARK(BM_CreateDeviceDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace setup_bench

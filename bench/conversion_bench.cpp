// The device directory's bulk tools at full size. The old pager database
// conversion: 9999 old records in use, converted into a new device file
// (written and synced, then swapped in with its backup); it does not yield,
// so this is also the longest gap of the timers while it runs. The batch
// programmer over devices 1..9999: total time, and the longest gap between
// two turns of the message loop (one after each record written), under the
// simulated and the program's runtime.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/server_state.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "directory/batch_programmer.h"
#include "directory/conversion.h"
#include "support/core_app.h"
#include "support/temp_folder.h"

namespace conversion_bench {
namespace {

using namespace orv;

void BM_ConvertDatabase9999(benchmark::State& state) {
  const std::string folder = test::NewTempFolder("conversion-bench");
  gProgramFolder = folder;
  const int w = 7;
  std::string all;
  for (int id = 1; id <= 9999; ++id) {
    std::string r(static_cast<size_t>(368 + w), ' ');
    const std::string no = std::to_string(10000 + id).substr(1);
    r.replace(1, 4, no);
    r.replace(11, 20, "Pager of device " + no);
    r[76] = 'Y';
    r[80] = '1';
    r.replace(308, 11, "Night shift");
    all += r;
  }
  const std::string old = folder + "/Pager.dbs";
  FILE* f = std::fopen(old.c_str(), "wb");
  std::fwrite(all.data(), 1, all.size(), f);
  std::fclose(f);
  for (auto _ : state) {
    if (!ConvertDatabase(old, folder, w)) state.SkipWithError("conversion failed");
  }
  state.counters["records"] = 9999;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ConvertDatabase9999)->Unit(benchmark::kMillisecond)->Iterations(5);

template <class Rt>
void ProgramAll(benchmark::State& state) {
  test::CoreApp();
  Rt rt;
  setRuntime(&rt);
  const std::string folder = test::NewTempFolder("programmer-bench");
  gProgramFolder = folder;
  gDatabasePath = folder;
  BatchValues v;
  v.panel.deviceTypeText = "Pager";
  v.panel.receiverTypeText = "Alphanumeric";
  v.panel.serviceText = "PC Card TX 1";
  v.panel.baudText = "512";
  v.panel.formatText = "POCSAG";
  v.panel.modeText = "0";
  v.panel.priorityText = "Source";
  v.panel.repeatIndex = 0;
  v.from = "0001";
  v.to = "9999";
  v.capcodeIncrementOn = true;
  double longestGapMs = 0;
  for (auto _ : state) {
    v.panel.capcode = "0000001";
    auto last = std::chrono::steady_clock::now();
    BatchHooks h;
    h.setProgress = [&](int, int, bool) {
      auto now = std::chrono::steady_clock::now();
      longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    };
    if (!ProgramDevices(WriteScope::Server(), v, h)) state.SkipWithError("programming failed");
  }
  state.counters["longest_gap_ms"] = longestGapMs;
  std::filesystem::remove_all(folder);
  ResetServerState();
  setRuntime(nullptr);
}
void BM_ProgramDevices9999Sim(benchmark::State& state) { ProgramAll<SimRuntime>(state); }
BENCHMARK(BM_ProgramDevices9999Sim)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_ProgramDevices9999Qt(benchmark::State& state) { ProgramAll<QtRuntime>(state); }
BENCHMARK(BM_ProgramDevices9999Qt)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace conversion_bench

// Loading every record table at full capacity: 999 serial ports, 999
// triggers and messages of each kind, 3500 scheduled events, 1000 panel
// indicators and 100 images, from files already in place (the start-up and
// list-window case) and from an empty data folder (the first start).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_folders.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "records/loaders.h"
#include "support/temp_folder.h"

namespace loaders_bench {
namespace {

using namespace orv;

class DataFolder {
 public:
  DataFolder() {
    path_ = test::NewTempFolder("loaders-bench");
    gProgramFolder = path_;
    setUp();
  }
  ~DataFolder() { std::filesystem::remove_all(path_); }
  // An empty data folder with the tree of a configured installation.
  void setUp() {
    bench::ResetFullDataFolder(data());
  }
  std::string data() const { return path_ + "/data"; }

 private:
  std::string path_;
};

DataFolder& Folder() {
  static DataFolder folder;
  return folder;
}

bool LoadEverything() {
  SizeConfigurationTables();
  bool ok = LoadRecordTables(true);
  ok = LoadIndicatorDatabase() && ok;
  ok = LoadImageDatabase() && ok;
  return ok;
}

void BM_LoadAllTablesFromFiles(benchmark::State& state) {
  Folder().setUp();
  if (!LoadEverything()) state.SkipWithError("creating the tables failed");
  for (auto _ : state) {
    bool ok = LoadEverything();
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_LoadAllTablesFromFiles)->Unit(benchmark::kMillisecond);

void BM_CreateAllTables(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Folder().setUp();
    state.ResumeTiming();
    bool ok = LoadEverything();
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_CreateAllTables)->Unit(benchmark::kMillisecond);

template <bool (*Load)()>
void BM_LoadOne(benchmark::State& state) {
  Folder().setUp();
  SizeConfigurationTables();
  Load();
  for (auto _ : state) {
    bool ok = Load();
    benchmark::DoNotOptimize(ok);
  }
}

bool SerialPorts() { return LoadSerialPortDatabase(true); }
bool Wireless() { return LoadWirelessDatabase(); }
bool AlarmPoints() { return LoadAlarmPointDatabase(); }
bool Events() { return LoadScheduledEventDatabase(); }
bool Indicators() { return LoadIndicatorDatabase(); }

BENCHMARK(BM_LoadOne<SerialPorts>)->Name("BM_LoadSerialPorts999")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOne<AlarmPoints>)->Name("BM_LoadAlarmPoints999")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOne<Wireless>)->Name("BM_LoadWirelessTriggers999")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOne<Events>)->Name("BM_LoadScheduledEvents3500")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOne<Indicators>)->Name("BM_LoadIndicators1000")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace loaders_bench

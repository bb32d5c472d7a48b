// The upgrade of older record files at full capacity: each step on a file of
// 999 records (99 telephone lines, 9999 devices), the chains of two steps in
// one run, and a start with nothing to convert (the ten length checks over a
// data folder of current files).
#include <benchmark/benchmark.h>


#include <filesystem>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "records/loaders.h"
#include "records/upgrade.h"
#include "support/temp_folder.h"

namespace upgrade_bench {
namespace {

using namespace orv;

class DataFolder {
 public:
  DataFolder() { gProgramFolder = folder_.path(); }
  void setUp() {
    bench::ResetFullDataFolder(data());
  }
  std::string data() const { return folder_.file("data"); }

 private:
  test::TempDir folder_;
};

DataFolder& Folder() {
  static DataFolder folder;
  return folder;
}

// count old records of size bytes: blanks, the record number in its first
// width bytes and a port protocol of "01" where a port record has one.
std::vector<uint8_t> OldFile(size_t count, size_t size, size_t width, bool port) {
  std::vector<uint8_t> out(count * size, ' ');
  for (size_t k = 0; k < count; ++k) {
    std::string number = std::to_string(k + 1);
    number.insert(0, width - number.size(), '0');
    std::copy(number.begin(), number.end(), out.begin() + static_cast<long>(k * size));
    if (port) {
      out[k * size + 3] = '0';
      out[k * size + 4] = '1';
    }
  }
  return out;
}

struct Case {
  const char* file;
  size_t count, size, width;
  bool port;
};

void BM_Upgrade(benchmark::State& state, Case c) {
  const std::vector<uint8_t> old = OldFile(c.count, c.size, c.width, c.port);
  for (auto _ : state) {
    state.PauseTiming();
    Folder().setUp();
    files::WriteFileAtomic(Folder().data() + "/" + c.file, old.data(), old.size());
    state.ResumeTiming();
    UpgradeDatabases();
  }
  std::string backup = Folder().data() + "/" + c.file;
  backup.replace(backup.size() - 3, 3, "BAK");
  if (!std::filesystem::exists(backup)) state.SkipWithError("the upgrade did not convert the file");
}

BENCHMARK_CAPTURE(BM_Upgrade, Steps1And2_Ports35_999, Case{"System/CfgCOM.DBS", 999, 35, 3, true})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Step2_Ports94_999, Case{"System/CfgCOM.DBS", 999, 94, 3, true})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Step3_Lines28_99, Case{"System/CfgPABX.DBS", 99, 28, 2, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Steps4And5_Pager288_9999, Case{"Pager.DBS", 9999, 288, 4, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Step5_Pager390_9999, Case{"Pager.DBS", 9999, 390, 4, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Steps6And7_Alarm221_999, Case{"System/PPM_Alarm.DBS", 999, 221, 3, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Step7_Alarm321_999, Case{"System/PPM_Alarm.DBS", 999, 321, 3, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Step8_AlphaPhone204_999, Case{"System/PPM_PABXDI.DBS", 999, 204, 3, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Step9_Freetext258_999, Case{"System/PPM_Freetext.DBS", 999, 258, 3, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upgrade, Step10_Wireless330_999, Case{"System/PPM_Wireless.DBS", 999, 330, 3, false})
    ->Unit(benchmark::kMillisecond);

// A configured data folder of current files at full capacity: every step
// only looks at a length.
void BM_NothingToConvert(benchmark::State& state) {
  Folder().setUp();
  SizeConfigurationTables();
  LoadRecordTables(true);
  for (auto _ : state) UpgradeDatabases();
}
BENCHMARK(BM_NothingToConvert)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace upgrade_bench

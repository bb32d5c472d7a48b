// The old pager database conversion at full size: 9999 old records in use,
// converted into a new device file (written and synced, then swapped in with
// its backup). The conversion does not yield, so this is also the longest gap
// of the timers while it runs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/globals.h"
#include "directory/conversion.h"

namespace {

using namespace orv;

void BM_ConvertDatabase9999(benchmark::State& state) {
  char tmpl[] = "/tmp/orv-conversion-bench-XXXXXX";
  const std::string folder = ::mkdtemp(tmpl);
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

}  // namespace

// Loading and saving the settings record (start-up, every window that closes).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_folders.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"

namespace settings_bench {
namespace {

using orv::bench::ProgramFolder;

void BM_LoadSystemSettings(benchmark::State& state) {
  ProgramFolder dir;
  orv::LoadSystemSettings();  // creates the file
  for (auto _ : state) benchmark::DoNotOptimize(orv::LoadSystemSettings());
}
BENCHMARK(BM_LoadSystemSettings);

void BM_SaveSystemSettings(benchmark::State& state) {
  ProgramFolder dir;
  orv::LoadSystemSettings();
  for (auto _ : state) {
    // Each save gets a record that differs from the one before, so the loop measures saves of
    // changed settings, not repeats of the same data.
    ++orv::gSystemSettings.LastX;
    benchmark::DoNotOptimize(orv::SaveSystemSettings());
  }
}
BENCHMARK(BM_SaveSystemSettings);

void BM_SettingsRecordRoundTrip(benchmark::State& state) {
  ProgramFolder dir;
  orv::LoadSystemSettings();
  for (auto _ : state) {
    // Only the conversion is timed: the loaded record goes to bytes and back in memory, and the
    // result is thrown away.
    orv::RecordBuffer rec = orv::gSystemSettings.ToBytes();
    benchmark::DoNotOptimize(orv::SystemSettings::FromBytes(rec));
  }
}
BENCHMARK(BM_SettingsRecordRoundTrip);

void BM_LoadInstallation(benchmark::State& state) {
  ProgramFolder dir;
  // Called once before the loop, so that work done only by a first load stays out of the figure.
  orv::LoadInstallation();
  for (auto _ : state) benchmark::DoNotOptimize(orv::LoadInstallation());
}
BENCHMARK(BM_LoadInstallation);

}  // namespace
}  // namespace settings_bench

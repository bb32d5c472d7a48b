// The floor a drain of queue files is measured against: a plain scan of as
// many files in the same folder. Header only.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/files.h"
#include "process_figures.h"

namespace orv::bench {

// Scans the files of folder plainly (lists them, then stats, reads and
// unlinks each regular one) and sets the drain's counters beside the scan's:
// the wall and processor times of both in ms (drain_ms, drain_cpu_ms,
// plain_scan_ms, plain_scan_cpu_ms) and the drain's ratios to the scan
// (ratio_to_plain_scan, cpu_ratio_to_plain_scan).
inline void CountBesidePlainScan(benchmark::State& state, const std::string& folder, double drainMs,
                                 double drainCpuMs) {
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  size_t bytes = 0;
  for (const std::string& name : files::ListFiles(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      bytes += std::fread(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    ::unlink(path.c_str());
  }
  benchmark::DoNotOptimize(bytes);
  const double scanMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double scanCpuMs = 1e3 * (CpuSeconds() - cpu0);
  state.counters["drain_ms"] = drainMs;
  state.counters["drain_cpu_ms"] = drainCpuMs;
  state.counters["plain_scan_ms"] = scanMs;
  state.counters["plain_scan_cpu_ms"] = scanCpuMs;
  state.counters["ratio_to_plain_scan"] = drainMs / scanMs;
  state.counters["cpu_ratio_to_plain_scan"] = drainCpuMs / scanCpuMs;
}

}  // namespace orv::bench

// What the benchmarks read of their own process: its CPU time and its
// resident size. Header only.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace orv::bench {

// The CPU time the process has used so far (user and system, all threads), in s.
inline double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU time the calling thread has used so far (user and system), in s:
// steadier than the wall clock on a loaded machine.
inline double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The present resident size of the process, in KiB; 0 when it cannot be read.
inline long RssKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace orv::bench

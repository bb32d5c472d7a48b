// What the folder gate costs each touch of the file layer on the window's
// thread to decide whether a path lies in a folder of the server's own (the
// kernel's resolution of the path, which never leaves that folder's mount),
// beside the text of the path normalised, which is what a touch made of it
// costs anyway.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_folders.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"

namespace folder_gate_bench {
namespace {

using orv::bench::ProgramFolder;

// The paths decided: 0 a record file in the master's data folder inside the
// program folder; 1 one that is not there yet (a file to be made); 2 a file
// in a folder of the root's file system outside it, which goes through the
// gate.
std::string PathFor(const ProgramFolder& dir, int which) {
  switch (which) {
    case 0:
      return dir.path + "/Data/Devices.DBS";
    case 1:
      return dir.path + "/Data/MsgQueue/New.TMP";
    default:
      return "/usr/share/doc/README";
  }
}

void BM_FolderGateDecision(benchmark::State& state) {
  ProgramFolder dir;
  orv::files::MakeDirs(dir.path + "/Data");
  orv::files::WriteFileAtomic(dir.path + "/Data/Devices.DBS", "", 0);
  orv::gDatabasePath = dir.path + "/Data";
  orv::gIsMasterServer = true;
  const std::string path = PathFor(dir, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(orv::FolderGateHolds(path));
}
BENCHMARK(BM_FolderGateDecision)->Arg(0)->Arg(1)->Arg(2);

void BM_FolderKeyOfAPath(benchmark::State& state) {
  ProgramFolder dir;
  const std::string path = dir.path + "/Data/Devices.DBS";
  for (auto _ : state) benchmark::DoNotOptimize(orv::files::FolderKey(path));
}
BENCHMARK(BM_FolderKeyOfAPath);

}  // namespace
}  // namespace folder_gate_bench

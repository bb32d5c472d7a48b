// Group expansion and the full read over a device file at capacity (9999 devices).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/vb.h"
#include "records/device.h"
#include "support/temp_folder.h"

namespace device_bench {
namespace {

// A data folder with 9999 devices in use, every tenth one a member of group "05".
struct DeviceFolder {
  DeviceFolder() {
    path = orv::test::NewTempFolder("bench");
    // Both globals are set before the database is created and written, since neither call is given
    // a folder.
    orv::gDatabasePath = path;
    orv::gProgramFolder = path;
    orv::CreateDeviceDatabase();
    for (int id = 1; id <= orv::DeviceRecord::kMaxDevices; ++id) {
      orv::DeviceRecord d = orv::BlankDeviceRecord();
      d.PagerNo = orv::vb::ZeroPad(id, 4);
      d.UserName = "Device " + std::to_string(id);
      d.Deleted = "N";
      d.Active = "Y";
      d.IsGroup = "N";
      // Ids 10, 20 and so on up to 9990 match, which makes 999 members; the rest hold two blanks.
      d.Group3 = id % 10 == 0 ? "05" : "  ";
      orv::WriteDeviceRecord(d, id);
    }
  }
  ~DeviceFolder() {
    // With an error code, remove_all reports a failure instead of throwing, which would end the
    // process from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

DeviceFolder& Folder() {
  // Built at the first call and shared by the benchmarks here, so the 9999 writes happen once per
  // process.
  static DeviceFolder folder;
  return folder;
}

void BM_GetGroupMembers(benchmark::State& state) {
  // Called for its effect alone, ahead of the loop, so that building the folder is not timed.
  Folder();
  std::vector<orv::DeviceRecord> members;
  for (auto _ : state) {
    bool found = orv::GetGroupMembers(members, "05");
    benchmark::DoNotOptimize(found);
  }
  // Taken from what the last iteration left in the reused vector.
  state.counters["members"] = static_cast<double>(members.size());
}
BENCHMARK(BM_GetGroupMembers)->Unit(benchmark::kMillisecond);

void BM_GetDeviceAll(benchmark::State& state) {
  Folder();
  std::vector<orv::DeviceRecord> all;
  for (auto _ : state) benchmark::DoNotOptimize(orv::GetDevice(all, ""));
}
BENCHMARK(BM_GetDeviceAll)->Unit(benchmark::kMillisecond);

void BM_GetDeviceOneWithCounter(benchmark::State& state) {
  Folder();
  std::vector<orv::DeviceRecord> one;
  // Id 5000 lies about halfway through the 9999 records.
  for (auto _ : state) benchmark::DoNotOptimize(orv::GetDevice(one, "5000", true));
}
BENCHMARK(BM_GetDeviceOneWithCounter)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace device_bench

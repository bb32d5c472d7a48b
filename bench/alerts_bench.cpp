// The distributor's share of the alert vocabulary: sorting the members of a
// large group and merging a queued text for each target (which reads the
// device file for the capability checks), and the description of a device.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "alerts/alert_descriptions.h"
#include "alerts/recipients.h"
#include "core/globals.h"
#include "core/vb.h"
#include "records/device.h"
#include "support/temp_folder.h"

namespace alerts_bench {
namespace {

const char* const kKinds[][2] = {{"1", "1"}, {"3", "0"}, {"2", "0"}, {"5", "0"}, {"4", "2"}, {"4", "3"},
                                 {"4", "1"}, {"6", "0"}, {"8", "0"}, {"9", "0"}, {"1", "2"}, {"7", "1"},
                                 {"4", "4"}, {"1", "4"}, {"7", "3"}, {"4", "6"}, {"1", "3"}, {"7", "2"},
                                 {"4", "5"}};

orv::DeviceRecord Device(int id, bool group) {
  orv::DeviceRecord d = orv::BlankDeviceRecord();
  const auto& kind = kKinds[id % 19];
  d.PagerNo = orv::vb::ZeroPad(id, 4);
  d.Deleted = "N";
  d.Active = "Y";
  d.IsGroup = group ? "Y" : "N";
  d.DeviceType = kind[0];
  d.ReceiverType = kind[1];
  d.CustomizeAllowed = id % 3 == 0 ? "Y" : " ";
  d.AlertParam1 = 4;
  d.AlertParam2 = 2;
  d.AlertParam3 = 1;
  d.AlertParam4 = 65;
  d.AlertParam5 = 7;
  d.AlertParam6 = 3;
  d.Message = "Default message " + std::to_string(id);
  return d;
}

// A data folder with a display group (device 1) and 999 members of every kind.
struct Folder {
  Folder() {
    path = orv::test::NewTempFolder("bench");
    orv::gDatabasePath = path;
    orv::gProgramFolder = path;
    orv::CreateDeviceDatabase();
    group = Device(1, true);
    group.DeviceType = "5";
    orv::WriteDeviceRecord(group, 1);
    for (int id = 2; id <= 1000; ++id) {
      members.push_back(Device(id, false));
      orv::WriteDeviceRecord(members.back(), id);
    }
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
  orv::DeviceRecord group;
  std::vector<orv::DeviceRecord> members;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

void BM_SortGroupMembers(benchmark::State& state) {
  auto& f = TheFolder();
  std::vector<orv::DeviceRecord> all, confirmable, others;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orv::SortDeviceRecordsForSending(f.members, all, confirmable, others));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.members.size()));
}
BENCHMARK(BM_SortGroupMembers);

// One merge per target, as the distributor does for every copy it writes.
void BM_MergePlainTextPerTarget(benchmark::State& state) {
  auto& f = TheFolder();
  const std::string text = "Fire in hall B^_-_^";
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orv::MergeDeviceCodes(f.group, f.members[i], text));
    i = (i + 1) % f.members.size();
  }
}
BENCHMARK(BM_MergePlainTextPerTarget);

void BM_DescribeDeviceAlert(benchmark::State& state) {
  auto& f = TheFolder();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orv::DescribeDeviceAlert(f.members[i]));
    i = (i + 1) % f.members.size();
  }
}
BENCHMARK(BM_DescribeDeviceAlert);

}  // namespace
}  // namespace alerts_bench

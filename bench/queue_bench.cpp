// The queue's costs over folders of many files: one distributor pass, one
// reader call, and the idle queue tick that runs twenty times a second.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "queue/distributor.h"
#include "queue/readers.h"
#include "records/device.h"

namespace {

using namespace orv;

// A data folder with one alphanumeric pager on the wide-area carrier.
class DataFolder {
 public:
  DataFolder() {
    char tmpl[] = "/tmp/orvanta-bench-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    data_ = root_ + "/data";
    files::MakeDirs(data_ + "/MsgQueue/Widearea");
    std::ofstream(data_ + "/Devices.DBS").close();
    gProgramFolder = root_;
    gDatabasePath = data_;
    gSecondaryPath.clear();
    gIsMasterServer = true;
    gMasterConfigured = true;
    gSystemSettings = SystemSettings{};
    gSystemSettings.UsePriorities = true;
    DeviceRecord d = BlankDeviceRecord();
    d.PagerNo = "0001";
    d.Service = "W";
    d.DeviceType = "4";
    d.ReceiverType = "2";
    d.Active = "Y";
    d.Deleted = "N";
    d.IsGroup = "N";
    d.OnCall = "N";
    d.CustomizeAllowed = "Y";
    WriteDeviceRecord(d, 1);
    SeedRandomNo(7);
  }
  ~DataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string Inbox() const { return data_ + "/MsgQueue"; }
  std::string Widearea() const { return data_ + "/MsgQueue/Widearea"; }

  // n text files of priorities 1..8 named as the writer names them; with
  // oneUrgent, the file in the middle has priority 9.
  void Fill(const std::string& folder, int n, bool oneUrgent = false) {
    for (int i = 0; i < n; ++i) WriteOne(folder, i, oneUrgent && i == n / 2 ? 9 : 1 + i % 8);
  }
  void WriteOne(const std::string& folder, int i, int priority) {
    std::string name = "0001" + vb::ZeroPad(i, 5) + "_PC001.NP" + std::to_string(priority);
    std::ofstream(folder + "/" + name, std::ios::binary) << "Benchmark page " << i << "^_-_^\r\n";
  }
  void Clear(const std::string& folder) {
    for (const auto& n : files::ListFiles(folder)) std::remove((folder + "/" + n).c_str());
  }

 private:
  std::string root_, data_;
};

void BM_DistributorPass(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  sim.setPumpStep(std::chrono::milliseconds(50));
  DataFolder folder;
  StartTickTimer(50);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    folder.Clear(folder.Widearea());
    folder.Fill(folder.Inbox(), n);
    state.ResumeTiming();
    DistributeQueue();
  }
  StopTickTimer();
  state.SetItemsProcessed(state.iterations() * n);
  setRuntime(nullptr);
}
BENCHMARK(BM_DistributorPass)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One call of a reader over a folder of n files: the listing, the gate, the
// priority tests and the scan of the whole listing for the one urgent file,
// which is put back after each call so that every call makes the same choice.
// Under the simulated runtime and under the program's (Qt) runtime: the
// reader pumps once per file, so the cost of a pump shows here.
template <class RuntimeKind>
void BM_ReaderCall(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  RuntimeKind rt;
  setRuntime(&rt);
  DataFolder folder;
  const int n = static_cast<int>(state.range(0));
  folder.Fill(folder.Widearea(), n, true);
  std::string taken;
  for (auto _ : state) {
    QueueMessage m;
    if (!GetNextWideareaMessage(m)) {
      state.SkipWithError("no message taken");
      break;
    }
    state.PauseTiming();
    if (taken.empty()) taken = m.FileName;
    if (m.FileName != taken) {
      state.SkipWithError("the choice changed");
      break;
    }
    std::ofstream(m.VoicePath, std::ios::binary) << m.Text << "\r\n";
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
  setRuntime(nullptr);
}
BENCHMARK(BM_ReaderCall<SimRuntime>)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_ReaderCall<QtRuntime>)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();

// The queue timer's tick with nothing to do: an empty inbox, and an empty
// service folder asked by its reader.
void BM_IdleQueueTick(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  DataFolder folder;
  for (auto _ : state) DistributeQueue();
  setRuntime(nullptr);
}
BENCHMARK(BM_IdleQueueTick);

void BM_IdleReaderCall(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  DataFolder folder;
  for (auto _ : state) {
    QueueMessage m;
    benchmark::DoNotOptimize(GetNextWideareaMessage(m));
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_IdleReaderCall);

}  // namespace

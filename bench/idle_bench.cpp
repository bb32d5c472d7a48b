// The running server at rest under the program's runtime: full tables (999
// serial ports, 999 alarm points, 999 wireless triggers, 99 telephone lines,
// 9,999 devices), every timer running, nothing to send. Reports the processor
// time spent per second of wall time, and beside it the same runtime's cost of
// waking for the same timers with nothing to do, and the passes' own cost on
// the simulated clock (what a change to a pass moves, without the wake-ups,
// whose cost follows the machine's load).
//
// And the serial ports while the distributor paces a group of 20 members
// (one copy a second): the longest gap between two passes of the port timer,
// under the program's runtime and under the simulated one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/lifecycle.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "plain_scan.h"
#include "process_figures.h"
#include "records/device.h"
#include "support/core_app.h"
#include "support/device_records.h"
#include "support/temp_folder.h"

namespace idle_bench {
namespace {

using namespace orv;

DeviceRecord SerialOutPager(int id) {
  DeviceRecord d = test::ActiveDevice(id, "S", "4", "1");
  d.UserName = BlankDeviceRecord().UserName;  // no name
  // A serial output port that is not configured: the copies stay in its folder.
  d.SendViaPort = 9;
  d.CustomizeAllowed = "N";
  return d;
}

// A data folder whose tables are full, for a server started on it.
std::string MakeFullFolder() {
  std::string root = test::NewTempFolder("idle");
  std::string data = root + "/data";
  files::MakeDirs(data + "/System");
  gProgramFolder = root;
  gDatabasePath = data;
  gSecondaryPath = root + "/partner";
  files::MakeDirs(gSecondaryPath);
  gIsMasterServer = true;
  gMasterConfigured = true;
  gDatabaseExists = true;
  gSystemSettings = SystemSettings{};
  gSystemSettings.ShowHelpMessage = false;
  gSystemSettings.ScheduledEventsFile = data + "/System/PPM_Events.DBS";
  gMaxSerialPorts = 999;
  gMaxAlarmPoints = 999;
  gMaxWirelessMessages = 999;
  gMaxPABXLines = 99;
  std::ofstream(data + "/Devices.DBS").close();
  for (int id = 1; id <= 9999; ++id) {
    DeviceRecord d = BlankDeviceRecord();
    d.PagerNo = std::to_string(10000 + id).substr(1);
    d.Service = "W";
    d.DeviceType = "4";
    d.Active = "Y";
    d.Deleted = "N";
    d.IsGroup = "N";
    WriteDeviceRecord(d, id);
  }
  return root;
}

void RemoveFolder(const std::string& root) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void BM_IdleServer(benchmark::State& state) {
  test::CoreApp();
  QtRuntime rt;
  setRuntime(&rt);
  const std::string root = MakeFullFolder();

  StartTickTimer(50);
  ServerLifecycle lc;
  lc.Load();

  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double cpu0 = bench::CpuSeconds();
    auto wall0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double cpu = bench::CpuSeconds() - cpu0;
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.SetIterationTime(wall);
  }
  lc.ExitApplication(true);
  StopTickTimer();
  setRuntime(nullptr);
  RemoveFolder(root);
}
BENCHMARK(BM_IdleServer)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same server's passes alone, on the simulated clock: each iteration is
// one second of an idle master's timers (twenty 50 ms ticks and the passes of
// the longer timers that fall due), run back to back, without the wake-ups
// of a real loop. Reports the processor time they take per second of the
// server's time, which the change of a pass moves without the noise of a
// machine's other work.
void BM_IdleServerPasses(benchmark::State& state) {
  test::CoreApp();
  SimRuntime rt;
  setRuntime(&rt);
  const std::string root = MakeFullFolder();
  StartTickTimer(50);
  ServerLifecycle lc;
  lc.Load();
  // The first minute settles what the start left due.
  rt.advance(std::chrono::seconds(60));
  double cpu = 0;
  int64_t seconds = 0;
  for (auto _ : state) {
    const double cpu0 = bench::CpuSeconds();
    rt.advance(std::chrono::seconds(1));
    cpu += bench::CpuSeconds() - cpu0;
    ++seconds;
  }
  state.counters["cpu_percent_of_one_core"] = seconds > 0 ? 100.0 * cpu / static_cast<double>(seconds) : 0;
  lc.ExitApplication(true);
  StopTickTimer();
  setRuntime(nullptr);
  RemoveFolder(root);
}
BENCHMARK(BM_IdleServerPasses)->Iterations(600)->Unit(benchmark::kMillisecond);

// The floor under the first figure: the same runtime with the timers an idle
// server keeps running (three of 50 ms, 500 ms, 10 s, 30 s, 60 s) and passes
// that do nothing, so what the process pays for its wake-ups alone. What the
// idle server costs beyond it is the work of its passes.
void BM_IdleLoopFloor(benchmark::State& state) {
  test::CoreApp();
  QtRuntime rt;
  setRuntime(&rt);
  std::vector<Runtime::TimerId> timers;
  for (int ms : {50, 50, 50, 500, 10000, 30000, 60000}) timers.push_back(rt.startTimer(ms, [] {}));
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double cpu0 = bench::CpuSeconds();
    auto wall0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double cpu = bench::CpuSeconds() - cpu0;
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.SetIterationTime(wall);
  }
  for (Runtime::TimerId id : timers) rt.stopTimer(id);
  setRuntime(nullptr);
}
BENCHMARK(BM_IdleLoopFloor)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The runtime's clock and a way to let it run for a while.
void RunFor(QtRuntime&, std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(span.count()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}
void RunFor(SimRuntime& rt, std::chrono::milliseconds span) { rt.advance(span); }

template <class RuntimeKind>
void BM_PortPassGapDuringGroup(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  const std::string root = MakeFullFolder();
  DeviceRecord group = SerialOutPager(9000);
  group.IsGroup = "Y";
  group.GroupNo = "05";
  WriteDeviceRecord(group, 9000);
  for (int id = 9001; id <= 9020; ++id) {
    DeviceRecord m = SerialOutPager(id);
    m.Group1 = "05";
    WriteDeviceRecord(m, id);
  }
  StartTickTimer(50);
  ServerLifecycle lc;
  lc.Load();
  // Every pass of the port timer is noted.
  std::vector<SteadyTimePoint> passes;
  auto poll = timerHooks().pollSerialPorts;
  timerHooks().pollSerialPorts = [&] {
    passes.push_back(rt.steadyNow());
    poll();
  };
  const std::string copies = gDatabasePath + "/MsgQueue/SerialOut/COM009";
  files::MakeDirs(gDatabasePath + "/MsgQueue");
  for (auto _ : state) {
    passes.clear();
    if (!(std::ofstream(gDatabasePath + "/MsgQueue/900012345_PS000.NP5") << "GROUP PAGE\r\n")) {
      state.SkipWithError("the group page could not be queued");
      break;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t made = 0;
    while (std::chrono::steady_clock::now() < end) {
      RunFor(rt, std::chrono::milliseconds(500));
      made = files::ListFiles(copies).size();
      if (made >= 20) break;
    }
    RunFor(rt, std::chrono::milliseconds(500));
    double longest = 0;
    for (size_t k = 1; k < passes.size(); ++k)
      longest = std::max(longest, std::chrono::duration<double, std::milli>(passes[k] - passes[k - 1]).count());
    if (made < 20) state.SkipWithError("the group's 20 copies were not all made within 60 s");
    state.counters["copies"] = static_cast<double>(made);
    state.counters["port_passes"] = static_cast<double>(passes.size());
    state.counters["longest_gap_ms"] = longest;
    for (const std::string& f : files::ListFiles(copies)) ::unlink((copies + "/" + f).c_str());
  }
  lc.ExitApplication(true);
  StopTickTimer();
  setRuntime(nullptr);
  RemoveFolder(root);
}
BENCHMARK(BM_PortPassGapDuringGroup<QtRuntime>)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PortPassGapDuringGroup<SimRuntime>)->Iterations(1)->Unit(benchmark::kSecond);

// The idle master with full tables, every timer running, and 5,000 queue
// files dropped into its inbox for a device that is not in use (its record
// says inactive): each is archived as failed (its row, its log line, its
// archive line) and removed, by the queue timer's passes as they come, while
// every other timer goes on. Reports the wall time from the drop until the
// inbox is empty, the processor time of it, and beside both a plain scan of
// as many files in the same folder (list them, then stat, read and unlink
// each): the goal is at most 4 times the plain scan.
void BM_IdleMasterDrain(benchmark::State& state) {
  test::CoreApp();
  QtRuntime rt;
  setRuntime(&rt);
  const std::string root = MakeFullFolder();
  DeviceRecord unused = SerialOutPager(5000);
  unused.Active = "N";
  WriteDeviceRecord(unused, 5000);
  StartTickTimer(50);
  ServerLifecycle lc;
  lc.Load();
  const std::string inbox = gDatabasePath + "/MsgQueue";
  files::MakeDirs(inbox);
  const int n = static_cast<int>(state.range(0));
  const auto fill = [&] {
    for (int i = 0; i < n; ++i)
      std::ofstream(inbox + "/5000" + std::to_string(100000 + i).substr(1) + "_PC001.NP1", std::ios::binary)
          << "Benchmark page " << i << "^_-_^\r\n";
    ::sync();
  };
  // Whether a queue file is left: the first regular entry not hidden.
  const auto anyLeft = [&] {
    for (const auto& e : std::filesystem::directory_iterator(inbox))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.') return true;
    return false;
  };
  // The start's first passes go by.
  RunFor(rt, std::chrono::seconds(2));
  for (auto _ : state) {
    state.PauseTiming();
    fill();
    state.ResumeTiming();
    const double cpu0 = bench::CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::seconds(120);
    while (anyLeft() && std::chrono::steady_clock::now() < end) RunFor(rt, std::chrono::milliseconds(20));
    const double drainMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double drainCpuMs = 1e3 * (bench::CpuSeconds() - cpu0);
    state.PauseTiming();
    if (anyLeft()) state.SkipWithError("the inbox was not drained within two minutes");
    fill();
    bench::CountBesidePlainScan(state, inbox, drainMs, drainCpuMs);
    state.ResumeTiming();
  }
  lc.ExitApplication(true);
  StopTickTimer();
  setRuntime(nullptr);
  RemoveFolder(root);
}
BENCHMARK(BM_IdleMasterDrain)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace idle_bench

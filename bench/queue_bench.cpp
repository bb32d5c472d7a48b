// The queue's costs over folders of many files: one distributor pass, one
// reader call, and the idle queue tick that runs twenty times a second; the
// distributor's rate, and how soon a click is answered while pages flow.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <type_traits>

#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "plain_scan.h"
#include "process_figures.h"
#include "queue/distributor.h"
#include "queue/inbox.h"
#include "queue/readers.h"
#include "records/device.h"
#include "support/core_app.h"
#include "support/device_records.h"
#include "support/distribute.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"
#include "support/window_manager.h"

namespace queue_bench {
namespace {

using namespace orv;

// A data folder with one alphanumeric pager on the wide-area carrier.
class DataFolder {
 public:
  DataFolder() {
    root_ = test::NewTempFolder("bench");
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
    // No name and no divert, as a new device file has them.
    const DeviceRecord blank = BlankDeviceRecord();
    DeviceRecord d = test::ActiveDevice(1, "W", "4");
    d.UserName = blank.UserName;
    d.DivertTo = blank.DivertTo;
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

// The processor's cost of distributing an inbox of n pages under the
// simulated runtime: a pass every 50 ms of simulated time (one copy per
// pause) until the distributor is idle again.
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
    test::DistributeAll(sim);
  }
  StopTickTimer();
  state.SetItemsProcessed(state.iterations() * n);
  setRuntime(nullptr);
}
BENCHMARK(BM_DistributorPass)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The distributor's own ends: n text files dropped into the inbox for a
// device that is not in the device file, each archived as failed (its row,
// its log line and its archive line) and removed, drained by as many passes
// as it takes. Measured against a plain scan of as many files in the same
// folder: list them, then stat, read and unlink each. Goal: the drain takes
// at most 4x the plain scan (ratio_to_plain_scan; cpu_ratio_to_plain_scan
// compares the processor time alone, without the disk's). Under the simulated
// runtime and under the program's (Qt) runtime: the pass serves the event
// loop after every file.
template <class RuntimeKind>
void BM_DrainUnknownDevice(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  DataFolder folder;
  const int n = static_cast<int>(state.range(0));
  auto fill = [&] {
    for (int i = 0; i < n; ++i) {
      const std::string name = "0002" + vb::ZeroPad(i, 5) + "_PC001.NP1";
      std::ofstream(folder.Inbox() + "/" + name, std::ios::binary) << "Benchmark page " << i << "^_-_^\r\n";
    }
    ::sync();
  };
  using Steady = std::chrono::steady_clock;
  // The processor time of this process, apart from the disk's own time.
  const auto cpuMs = [] { return 1e3 * bench::CpuSeconds(); };
  for (auto _ : state) {
    state.PauseTiming();
    fill();
    state.ResumeTiming();
    const auto t0 = Steady::now();
    const double c0 = cpuMs();
    for (int pass = 0; pass < 100 && !queuefiles::ListInbox(folder.Inbox(), "BM").empty(); ++pass) {
      DistributeQueue();
      if constexpr (std::is_same_v<RuntimeKind, SimRuntime>) rt.advance(std::chrono::seconds(2));
    }
    const double drainMs = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    const double drainCpuMs = cpuMs() - c0;
    state.PauseTiming();
    if (!queuefiles::ListInbox(folder.Inbox(), "BM").empty()) state.SkipWithError("the inbox was not drained");
    fill();
    bench::CountBesidePlainScan(state, folder.Inbox(), drainMs, drainCpuMs);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  setRuntime(nullptr);
}
BENCHMARK(BM_DrainUnknownDevice<SimRuntime>)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DrainUnknownDevice<QtRuntime>)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The distributor's rate under the program's runtime: n text pages in the
// inbox for a pager whose carrier (Widearea) no port serves, the distributor
// run by the main window's 50 ms queue timer. Each copy is followed by the
// one-second pause that paces the transmitters, whether or not anything
// serves the folder; the pause is a step of the later ticks, never a wait
// inside a pass. An iteration ends when the distributor is idle again (the
// last copy's pause has ended), so it takes about n seconds: items per
// second is the number of copies the distributor makes in a second.
void BM_DistributorCopiesASecond(benchmark::State& state) {
  test::CoreApp();
  QtRuntime rt;
  setRuntime(&rt);
  DataFolder folder;
  StartTickTimer(50);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    folder.Clear(folder.Widearea());
    folder.Fill(folder.Inbox(), n);
    state.ResumeTiming();
    const Runtime::TimerId queue = rt.startTimer(50, [] { DistributeQueue(); }, TimerPass::kWaits);
    while (files::ListFiles(folder.Widearea()).size() < static_cast<size_t>(n) || DistributorHoldsFile())
      rt.waitEvents(50);
    rt.stopTimer(queue);
  }
  if (files::ListFiles(folder.Widearea()).size() != static_cast<size_t>(n)) state.SkipWithError("copies missing");
  StopTickTimer();
  state.SetItemsProcessed(state.iterations() * n);
  setRuntime(nullptr);
}
BENCHMARK(BM_DistributorCopiesASecond)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// How soon a user's click is answered while pages flow: the distributor
// sends a stream of pages (one copy a second, run by the 50 ms queue timer,
// with the tick timer), and a real click on a button is made on the X server
// (its XTEST extension) at a random moment. The time of an iteration is the
// time from the click to the button's handler. With range(0) above 0, a
// further timer's pass waits that many milliseconds once a second (a pass
// that still waits on a port's answer): a click that comes in it is held
// until the pass returns. Goal: within about a second. copies_per_s: the
// distributor's rate meanwhile. Needs an X server: run with
// QT_QPA_PLATFORM=xcb and DISPLAY set.
void BM_ClickAnsweredWhilePagesFlow(benchmark::State& state) {
  QApplication& app = test::OffscreenApp();
  if (QGuiApplication::platformName() != "xcb") {
    state.SkipWithError("needs an X server: QT_QPA_PLATFORM=xcb and DISPLAY");
    return;
  }
  (void)app;
  QtRuntime rt;
  setRuntime(&rt);
  DataFolder folder;
  folder.Fill(folder.Inbox(), 200);
  StartTickTimer(50);
  const Runtime::TimerId queue = rt.startTimer(50, [] { DistributeQueue(); }, TimerPass::kWaits);
  const int waitMs = static_cast<int>(state.range(0));
  Runtime::TimerId waiting = 0;
  if (waitMs > 0)
    waiting = rt.startTimer(1000, [&rt, waitMs] {
      const auto end = rt.steadyNow() + std::chrono::milliseconds(waitMs);
      while (rt.steadyNow() < end) rt.waitEvents(10);
    }, TimerPass::kWaits);
  QPushButton button("Send");
  button.resize(120, 40);
  button.show();
  (void)QTest::qWaitForWindowExposed(&button);
  using Steady = std::chrono::steady_clock;
  Steady::time_point answered{};
  bool clicked = false;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    clicked = true;
    answered = Steady::now();
  });
  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap(0, 1000);
  const size_t copiesBefore = files::ListFiles(folder.Widearea()).size();
  const auto t0 = Steady::now();
  double worst = 0;
  for (auto _ : state) {
    // The hand acts at a random moment of the distributor's second, wherever
    // the loop runs then (inside a pass's wait too): a timer of its own.
    clicked = false;
    bool made = false, refused = false;
    Steady::time_point madeAt{};
    QTimer::singleShot(gap(random), [&] {
      madeAt = Steady::now();
      refused = !test::ClickOnServer(&button, button.rect().center());
      made = true;
    });
    while (!made || (!clicked && !refused && Steady::now() - madeAt < std::chrono::seconds(5))) rt.waitEvents(5);
    if (refused) {
      state.SkipWithError("the X server has no XTEST extension");
      break;
    }
    if (!clicked) {
      state.SkipWithError("the click was never answered");
      break;
    }
    const double s = std::chrono::duration<double>(answered - madeAt).count();
    worst = std::max(worst, s);
    state.SetIterationTime(s);
  }
  const double seconds = std::chrono::duration<double>(Steady::now() - t0).count();
  const size_t copies = files::ListFiles(folder.Widearea()).size() - copiesBefore;
  state.counters["copies_per_s"] = static_cast<double>(copies) / seconds;
  state.counters["worst_ms"] = worst * 1e3;
  if (waiting) rt.stopTimer(waiting);
  rt.stopTimer(queue);
  StopTickTimer();
  setRuntime(nullptr);
}
BENCHMARK(BM_ClickAnsweredWhilePagesFlow)
    ->Arg(0)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseManualTime();

// The take-over of a former master's inbox of n pages (and the hand-over of a
// master that stepped down): every queue file renamed into the other inbox of
// the same file system, in one call of the supervision tick. Half the names
// are taken there already, so half the files draw new digits. Under both
// runtimes: the move yields every hundred files.
template <class RuntimeKind>
void BM_MoveInbox(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  DataFolder folder;
  const std::string other = folder.Inbox() + "/../../partner/MsgQueue";
  files::MakeDirs(other);
  const int n = static_cast<int>(state.range(0));
  int moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    folder.Clear(other);
    folder.Fill(folder.Inbox(), n);
    for (int i = 0; i < n; i += 2) folder.WriteOne(other, i, 1 + i % 8);
    state.ResumeTiming();
    moved += queuefiles::MoveInbox(folder.Inbox(), other, "BM").moved;
  }
  if (moved != n * static_cast<int>(state.iterations())) state.SkipWithError("not every file was moved");
  state.SetItemsProcessed(state.iterations() * n);
  setRuntime(nullptr);
}
BENCHMARK(BM_MoveInbox<SimRuntime>)->Arg(448)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MoveInbox<QtRuntime>)->Arg(448)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One call of a reader over a folder of n files: the listing, the gate, the
// priority tests and the scan of the whole listing for the one urgent file,
// which is put back after each call so that every call makes the same choice.
// Under the simulated runtime and under the program's (Qt) runtime: the
// reader pumps once per file, so the cost of a pump shows here.
template <class RuntimeKind>
void BM_ReaderCall(benchmark::State& state) {
  test::CoreApp();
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

// The queue timer's tick over an inbox that holds many files that are not
// queue files (another program's folder shared with the inbox), twenty ticks
// per second. Range(1) 1: the inbox changes before every tick (a file of
// another program comes and goes), so that every tick lists it; 0: it does
// not change, and the tick lists it only once a second. Under the simulated
// runtime each tick is 50 ms later; under the program's runtime the real
// clock runs. The share of a processor is twenty times the time of a tick.
template <class RuntimeKind>
void BM_IdleInboxOfOtherFiles(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  DataFolder folder;
  const int n = static_cast<int>(state.range(0));
  const bool changing = state.range(1) != 0;
  for (int i = 0; i < n; ++i) std::ofstream(folder.Inbox() + "/other-" + std::to_string(i) + ".dat") << i;
  // The folder's change time must lie a little in the past to be trusted.
  ::usleep(200000);
  const std::string churn = folder.Inbox() + "/other-churn.dat";
  for (auto _ : state) {
    state.PauseTiming();
    if (changing) {
      std::ofstream(churn) << 1;
      std::remove(churn.c_str());
    }
    if constexpr (std::is_same_v<RuntimeKind, SimRuntime>)
      rt.advance(std::chrono::milliseconds(50));
    else
      ::usleep(50000);
    state.ResumeTiming();
    DistributeQueue();
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_IdleInboxOfOtherFiles<SimRuntime>)->Args({10000, 1})->Args({10000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleInboxOfOtherFiles<QtRuntime>)->Args({10000, 0})->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace
}  // namespace queue_bench

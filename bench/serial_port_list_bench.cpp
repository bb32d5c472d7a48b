// The serial port list at 999 ports (the window's fill with the load of
// System/CfgCOM.DBS, and a column sort) on the offscreen platform, under the
// program's runtime and the simulated one; and the processor time that the
// port editor's wait for a port that is never lent (200 ticks) takes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "process_figures.h"
#include "protocols/local_tx_command.h"
#include "protocols/serial_ports.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "setup/ui/serial_port_list_window.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace serial_port_list_bench {
namespace {

using namespace orv;

// A data folder whose System/CfgCOM.DBS holds 999 ports, once per process.
void Prepare() {
  static std::string data = [] {
    return test::NewProgramFolder("ports-bench", {"System"}) + "/data";
  }();
  gDatabasePath = data;
  gMaxSerialPorts = 999;
  LoadSerialPortDatabase(false);
}

template <class Rt>
void BM_SerialPortListFill(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  for (auto _ : state) {
    ZT_GEN_SetupCOM list(nullptr);
    benchmark::DoNotOptimize(list.list()->topLevelItemCount());
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_SerialPortListFill<QtRuntime>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialPortListFill<SimRuntime>)->Unit(benchmark::kMillisecond);

// One header click: the direction turns and the 999 rows are sorted as text.
void BM_SerialPortListSort(benchmark::State& state) {
  test::OffscreenApp();
  QtRuntime rt;
  setRuntime(&rt);
  Prepare();
  ZT_GEN_SetupCOM list(nullptr);
  int column = 0;
  for (auto _ : state) {
    emit list.list()->header()->sectionClicked(column);
    column = (column + 1) % 8;
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_SerialPortListSort)->Unit(benchmark::kMillisecond);

// The editor asks for a port that the serial port pass never lends: 200
// ticks (10 s of real time) pass with the tick and port timers running.
void BM_PortLoanWaitNeverGranted(benchmark::State& state) {
  test::OffscreenApp();
  QtRuntime rt;
  setRuntime(&rt);
  gMaxSerialPorts = 1;
  SizeSerialPortTables();
  StartTickTimer(50);
  double cpu = 0;
  for (auto _ : state) {
    const double before = bench::CpuSeconds();
    benchmark::DoNotOptimize(RequestPortAccess(0));
    cpu += bench::CpuSeconds() - before;
  }
  StopTickTimer();
  state.counters["cpu_ms_per_wait"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
  setRuntime(nullptr);
}
BENCHMARK(BM_PortLoanWaitNeverGranted)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace serial_port_list_bench

// The running server at rest under the program's runtime: full tables (999
// serial ports, 99 telephone lines, 9,999 devices), every timer running,
// nothing to send. Reports the processor time spent per second of wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/lifecycle.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "records/device.h"

namespace {

using namespace orv;

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_IdleServer(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  QtRuntime rt;
  setRuntime(&rt);

  char tmpl[] = "/tmp/orvanta-idle-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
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

  StartTickTimer(50);
  ServerLifecycle lc;
  lc.Load();

  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double cpu0 = CpuSeconds();
    auto wall0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double cpu = CpuSeconds() - cpu0;
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.SetIterationTime(wall);
  }
  lc.ExitApplication(true);
  StopTickTimer();
  setRuntime(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_IdleServer)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

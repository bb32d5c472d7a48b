// Live event reporting with both windows and the relay on, the archive writer
// into a crowded folder, and the relay folder's writer, reader and purge.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <unistd.h>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "monitor/activity.h"
#include "monitor/archive.h"
#include "monitor/event_report.h"
#include "panel/relay_reader.h"
#include "panel/ui/event_list.h"
#include "panel/ui/system_monitor_window.h"
#include "records/device_table.h"
#include "records/tables.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace monitor_bench {
namespace {

using namespace orv;

// A data folder under /tmp, removed at the end.
struct DataFolder {
  DataFolder() {
    path = test::NewTempFolder("bench");
    gDatabasePath = path;
  }
  ~DataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  void Empty(const std::string& sub) {
    std::error_code ec;
    std::filesystem::remove_all(path + "/" + sub, ec);
    files::MakeDirs(path + "/" + sub);
  }
  std::string path;
};

struct Monitor : SystemMonitorView {
  bool header = true;
  size_t rows = 0;
  bool isVisible() const override { return true; }
  bool updateList() const override { return true; }
  bool printHeader() const override { return header; }
  void setPrintHeader(bool on) override { header = on; }
  std::string columnHeader(int) const override { return ""; }
  bool detailsPressed() const override { return true; }
  bool soundChecked() const override { return false; }
  bool printoutChecked() const override { return false; }
  void insertRow(const EventRow& row) override { rows += row.texts[4].size() > 0; }
};

struct Panel : ControlPanelView {
  size_t rows = 0;
  bool isVisible() const override { return true; }
  void insertRow(const EventRow&) override { ++rows; }
};

EventRecord Page(int device) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = 2;
  e.EventKind = 2;
  e.Source = "PN000";
  e.DeviceNo = device;
  e.MessageLength = 500;
  e.Message = "Code blue, ward 4, room 12: please attend at once";
  return e;
}

// One page reported with the System Monitor and the panel open on the active
// master: the rows of both windows and one relay file per event.
template <class RuntimeKind>
void BM_ReportEventToMonitors(benchmark::State& state) {
  test::OffscreenApp();
  RuntimeKind rt;
  setRuntime(&rt);
  DataFolder folder;
  folder.Empty("Activity");
  Monitor monitor;
  Panel panel;
  SetSystemMonitorView(&monitor);
  SetControlPanelView(&panel);
  gIsMasterServer = true;
  gMonitorOn = gControlPanelOpen = true;
  gActivityFileNo = 0;
  const EventRecord e = Page(42);
  int64_t n = 0;
  for (auto _ : state) {
    ReportEventToMonitors(e);
    if (++n % 2000 == 0) {
      state.PauseTiming();
      folder.Empty("Activity");
      state.ResumeTiming();
    }
  }
  if (panel.rows != static_cast<size_t>(n) || monitor.rows != static_cast<size_t>(n)) state.SkipWithError("rows lost");
  state.SetItemsProcessed(n);
  gMonitorOn = gControlPanelOpen = false;
  SetSystemMonitorView(nullptr);
  SetControlPanelView(nullptr);
  setRuntime(nullptr);
}
BENCHMARK(BM_ReportEventToMonitors<SimRuntime>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportEventToMonitors<QtRuntime>)->Unit(benchmark::kMicrosecond);

// One page archived into a folder that already holds n files of the same
// device: the name is claimed by an exclusive create, never by a scan.
void BM_ArchiveEvent(benchmark::State& state) {
  SimRuntime rt;
  setRuntime(&rt);
  DataFolder folder;
  const std::string sent = folder.path + "/MsgArchive/PageSent";
  files::MakeDirs(sent);
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "0042%05d.ARC", (i * 7919) % 100000);
    std::ofstream(sent + "/" + name) << "x\r\n";
  }
  const EventRecord e = Page(42);
  int64_t done = 0;
  for (auto _ : state) {
    ArchiveEvent(e);
    ++done;
  }
  state.SetItemsProcessed(done);
  setRuntime(nullptr);
}
BENCHMARK(BM_ArchiveEvent)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The result file of one supervision round over a full device table (9,999
// supervised devices, each asked once): the lines built and the file written.
void BM_ArchiveSupervisionResults(benchmark::State& state) {
  SimRuntime rt;
  setRuntime(&rt);
  DataFolder folder;
  const std::string results = folder.path + "/MsgArchive/Supervision";
  files::MakeDirs(results);
  gDeviceTable.assign(9999, DeviceTableEntry{});
  for (size_t i = 0; i < gDeviceTable.size(); ++i) {
    DeviceTableEntry& d = gDeviceTable[i];
    d.DeviceID = vb::ZeroPad(static_cast<int>(i) + 1, 4);
    d.Deleted = "N";
    d.Supervised = true;
    d.SVTestRequestCount = 1;
    d.SVTestRequestTime = vb::ToOleDate(rt.now());
  }
  int64_t done = 0;
  for (auto _ : state) {
    ArchiveSupervisionResults();
    ++done;
    state.PauseTiming();
    // A new second, a new file; the folder kept small.
    rt.advance(std::chrono::milliseconds(1000));
    if (done % 50 == 0) folder.Empty("MsgArchive/Supervision");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(done * static_cast<int64_t>(gDeviceTable.size()));
  gDeviceTable.clear();
  setRuntime(nullptr);
}
BENCHMARK(BM_ArchiveSupervisionResults)->Unit(benchmark::kMillisecond)->Iterations(200);

// Relay folder of 1,000 files: writing one more, the reader's choice of the
// next file, and the purge of all of them.
template <class RuntimeKind>
void BM_RelayWrite(benchmark::State& state) {
  test::OffscreenApp();
  RuntimeKind rt;
  setRuntime(&rt);
  DataFolder folder;
  folder.Empty("Activity");
  gActivityFileNo = 0;
  const EventRecord e = Page(42);
  for (int i = 0; i < 1000; ++i) WriteActivityFile(e);
  for (auto _ : state) WriteActivityFile(e);
  state.SetItemsProcessed(state.iterations());
  setRuntime(nullptr);
}
BENCHMARK(BM_RelayWrite<SimRuntime>)->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_RelayWrite<QtRuntime>)->Unit(benchmark::kMicrosecond)->Iterations(1000);

template <class RuntimeKind>
void BM_RelayNextFile(benchmark::State& state) {
  test::OffscreenApp();
  RuntimeKind rt;
  setRuntime(&rt);
  DataFolder folder;
  folder.Empty("Activity");
  gActivityFileNo = 0;
  const EventRecord e = Page(42);
  for (int i = 0; i < 1000; ++i) WriteActivityFile(e);
  for (auto _ : state) benchmark::DoNotOptimize(GetNextActivityFile(500));
  setRuntime(nullptr);
}
BENCHMARK(BM_RelayNextFile<SimRuntime>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayNextFile<QtRuntime>)->Unit(benchmark::kMicrosecond);

template <class RuntimeKind>
void BM_RelayPurge(benchmark::State& state) {
  test::OffscreenApp();
  SimRuntime sim;
  RuntimeKind rt;
  DataFolder folder;
  const EventRecord e = Page(42);
  for (auto _ : state) {
    state.PauseTiming();
    setRuntime(&sim);
    folder.Empty("Activity");
    gActivityFileNo = 0;
    for (int i = 0; i < 1000; ++i) WriteActivityFile(e);
    setRuntime(&rt);
    if constexpr (std::is_same_v<RuntimeKind, SimRuntime>) rt.setNow(Clock::now() + std::chrono::minutes(3));
    state.ResumeTiming();
    PurgeActivityFiles();
    state.PauseTiming();
    if (!files::ListFiles(folder.path + "/Activity").empty()) state.SkipWithError("files left");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  setRuntime(nullptr);
}
BENCHMARK(BM_RelayPurge<SimRuntime>)->Unit(benchmark::kMillisecond)->Iterations(5);

// The purge's examination of 1,000 files none of which is due yet, under the
// program's runtime (one pump per file).
void BM_RelayPurgeNoneDue(benchmark::State& state) {
  test::OffscreenApp();
  QtRuntime rt;
  setRuntime(&rt);
  DataFolder folder;
  folder.Empty("Activity");
  gActivityFileNo = 0;
  const EventRecord e = Page(42);
  for (int i = 0; i < 1000; ++i) WriteActivityFile(e);
  for (auto _ : state) PurgeActivityFiles();
  if (files::ListFiles(folder.path + "/Activity").size() != 1000) state.SkipWithError("files purged too early");
  state.SetItemsProcessed(state.iterations() * 1000);
  setRuntime(nullptr);
}
BENCHMARK(BM_RelayPurgeNoneDue)->Unit(benchmark::kMillisecond)->Iterations(20);

// The System Monitor open, its list full (50,000 rows) and sorted by date:
// one page reported per iteration, inserted at its sorted place while the
// oldest row goes, and the window repainted every 100 rows; on the active
// master (argument 1) each event is also relayed (a file created), on a
// standby (0) not. Aim: 5,000 rows a second.
EventRow Row80(int i) {
  EventRow r;
  std::string message = "Row " + std::to_string(i) + " ";
  message.resize(80, 'x');
  r.texts = {"12/13/26 09:00:00 AM", "Operator", "Standard Device", "0042", message, "", "Standard Device"};
  r.colour = kColourBlue;
  return r;
}

SystemMonitorWindow* OpenMonitor(DataFolder& folder) {
  gDatabasePath = folder.path;
  gProgramFolder = folder.path;
  gDatabaseExists = true;
  SystemMonitorWindow::Open(nullptr);
  SystemMonitorWindow* w = SystemMonitorWindow::instance();
  w->chkSound()->setChecked(false);
  QCoreApplication::processEvents();
  return w;
}

void CloseMonitor(SystemMonitorWindow* w) {
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

void BM_MonitorWindowFullSortedList(benchmark::State& state) {
  test::OffscreenApp();
  QtRuntime rt;
  setRuntime(&rt);
  DataFolder folder;
  folder.Empty("Activity");
  gIsMasterServer = state.range(0) != 0;
  gActivityFileNo = 0;
  SystemMonitorWindow* w = OpenMonitor(folder);
  for (int i = 0; i < static_cast<int>(kMaxEventRows); ++i) w->list()->insertEventRow(Row80(i));
  w->list()->eventModel()->sortBy(0);
  QCoreApplication::processEvents();
  EventRecord e = Page(42);
  e.Message = std::string(80, 'm');
  int64_t n = 0;
  // The 100 events between two turns of the loop come in one pass (a burst
  // of alarms): their relay files are made durable together.
  std::optional<ActivityBurst> burst;
  for (auto _ : state) {
    if (!burst) burst.emplace();
    ReportEventToMonitors(e);
    if (++n % 100 == 0) {
      burst.reset();
      QCoreApplication::processEvents();
    }
    if (n % 2000 == 0) {
      state.PauseTiming();
      folder.Empty("Activity");
      state.ResumeTiming();
    }
  }
  burst.reset();
  if (w->list()->count() != static_cast<int>(kMaxEventRows)) state.SkipWithError("the list is not full");
  state.SetItemsProcessed(n);
  state.counters["aim_rows_per_s"] = 5000;
  CloseMonitor(w);
  setRuntime(nullptr);
}
BENCHMARK(BM_MonitorWindowFullSortedList)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// Memory that 50,000 rows of 80-character messages add to the open System
// Monitor: resident (meaningful when this benchmark runs alone, since the
// heap keeps what earlier ones freed) and heap in use. Aim: 25 MB.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void BM_MonitorWindowRowsMemory(benchmark::State& state) {
  test::OffscreenApp();
  QtRuntime rt;
  setRuntime(&rt);
  DataFolder folder;
  gIsMasterServer = false;
  double mb = 0, heapMb = 0;
  for (auto _ : state) {
    SystemMonitorWindow* w = OpenMonitor(folder);
    const long before = ResidentKb();
    const size_t heapBefore = mallinfo2().uordblks;
    for (int i = 0; i < static_cast<int>(kMaxEventRows); ++i) w->list()->insertEventRow(Row80(i));
    QCoreApplication::processEvents();
    mb = (ResidentKb() - before) / 1024.0;
    heapMb = static_cast<double>(mallinfo2().uordblks - heapBefore) / (1024.0 * 1024.0);
    state.PauseTiming();
    CloseMonitor(w);
    state.ResumeTiming();
  }
  state.counters["RSS_MB_per_50000_rows"] = mb;
  state.counters["heap_MB_per_50000_rows"] = heapMb;
  state.counters["aim_MB"] = 25;
  setRuntime(nullptr);
}
BENCHMARK(BM_MonitorWindowRowsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// A standby's reader tick with 1,000 relay files waiting: the next file and
// the catch-up (100 files in this tick), or, all read, the listing alone.
template <class RuntimeKind>
void BM_RelayReaderTick(benchmark::State& state) {
  test::OffscreenApp();
  RuntimeKind rt;
  setRuntime(&rt);
  DataFolder folder;
  folder.Empty("Activity");
  gIsMasterServer = true;
  gActivityFileNo = 0;
  const EventRecord e = Page(42);
  for (int i = 0; i < 1000; ++i) WriteActivityFile(e);
  gIsMasterServer = false;
  gMonitorOn = true;
  Monitor monitor;
  SetSystemMonitorView(&monitor);
  RelayReader reader("ID138");
  const bool allRead = state.range(0) != 0;
  for (auto _ : state) {
    reader.setLastActivityNo(allRead ? 1000 : 0);
    reader.tick();
  }
  if (!allRead && monitor.rows != static_cast<size_t>(state.iterations()) * RelayReader::kMostPerTick)
    state.SkipWithError("files not read");
  state.SetItemsProcessed(static_cast<int64_t>(monitor.rows));
  gMonitorOn = false;
  SetSystemMonitorView(nullptr);
  setRuntime(nullptr);
}
BENCHMARK(BM_RelayReaderTick<SimRuntime>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayReaderTick<QtRuntime>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace monitor_bench

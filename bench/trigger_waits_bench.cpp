// Processor time and the 50 ms timers' jitter while the trigger windows wait
// under the program's runtime (offscreen): the learn mode's 300-tick wait
// with no receiver reporting, and one connection of the pendant programmer
// window's dialogue to a simulated programmer on a pseudo-terminal
// (tests/peers/pendant_programmer.py). One iteration each: the waits run in
// real time.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/ui/qt_runtime.h"
#include "process_figures.h"
#include "protocols/trigger_state.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "triggers/pendant_programmer.h"
#include "triggers/ui/trigger_windows.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace trigger_waits_bench {
namespace {

using namespace orv;

// The program's runtime with every message answered at once.
struct AnsweringRuntime : QtRuntime {
  // Returns without opening a box, so no message can hold up an offscreen run that has nobody to
  // click it.
  int showMessage(const MessageRequest&) override { return kMsgOk; }
};

// The largest gap between the passes of a 50 ms timer, in ms, above 50.
struct Jitter {
  Runtime::TimerId id = 0;
  std::chrono::steady_clock::time_point last{};
  double worst = 0;
  void Start() {
    // Set before the timer starts, so the first gap counts from here and not from the clock's
    // epoch.
    last = std::chrono::steady_clock::now();
    // The callback keeps a pointer to this object, so Stop must run before the Jitter goes out of
    // scope or is moved.
    id = runtime().startTimer(50, [this] {
      auto now = std::chrono::steady_clock::now();
      // Ticks 63 ms apart give 13; ticks 48 ms apart give -2, which leaves worst as it was.
      worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count() - 50);
      last = now;
    });
  }
  void Stop() { runtime().stopTimer(id); }
};

std::string DataFolder() {
  // Built on the first call only; both benchmarks then share the one folder.
  static std::string data = [] {
    return test::NewProgramFolder("waits-bench", {"System"}) + "/data";
  }();
  return data;
}

void BM_LearnWaitWithoutReceiver(benchmark::State& state) {
  test::OffscreenApp();
  AnsweringRuntime rt;
  setRuntime(&rt);
  gDatabasePath = DataFolder();
  gMaxWirelessMessages = 10;
  gPendantStates.assign(10, PendantState{});
  TriggerListWindow* list = NewWirelessList(nullptr);
  list->list()->setCurrentItem(list->list()->topLevelItem(0));
  for (auto _ : state) {
    list->mMode = 2;
    auto* d = new ZT_PPM_MessagesWirelessAdd(list);
    Jitter j;
    j.Start();
    double cpu = bench::CpuSeconds();
    // Returns when the wait is over. The jitter timer runs across the whole call, and a gap is
    // recorded only when a tick arrives.
    d->DetectDevice();
    // Assigned, not added up, so the counter holds the last iteration's value; with one iteration
    // that is the whole run.
    state.counters["cpu_s"] = bench::CpuSeconds() - cpu;
    j.Stop();
    state.counters["worst_gap_ms"] = j.worst;
    delete d;
  }
  // The list goes while the runtime is still set; the runtime pointer is cleared next because rt
  // lives on this stack frame.
  delete list;
  setRuntime(nullptr);
}
BENCHMARK(BM_LearnWaitWithoutReceiver)->Iterations(1)->Unit(benchmark::kSecond);

// Discards everything the programmer reports, so the figures hold the dialogue's cost without any
// widget work.
class NullView : public ProgrammerView {
 public:
  void ShowStatus(const std::string&) override {}
  void ShowInitMode(const std::string&) override {}
  void AddResponseLine(long, const std::string&, int) override {}
  void ClearResponses() override {}
  void SelectContacts(int) override {}
  void SelectInterval(int) override {}
};

void BM_ProgrammerConnection(benchmark::State& state) {
  test::OffscreenApp();
  AnsweringRuntime rt;
  setRuntime(&rt);
  std::string root = DataFolder() + "/..";
  std::string record = root + "/programmer.rec";
  // The script's standard output comes back through out; its standard input is fed from in.
  int out[2];
  if (::pipe(out) != 0) return;
  int in[2];
  if (::pipe(in) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    std::string script = std::string(ORVANTA_BENCH_SOURCE_DIR) + "/tests/peers/pendant_programmer.py";
    ::execl("/usr/bin/python3", "python3", script.c_str(), "answer", "12", record.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  // The script's first output line is taken as the terminal's path. The read also ends if the
  // script exits early, because the parent has closed its own copy of the write end.
  std::string path;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') path += c;
  // Maps COM1 to the script's terminal. It must be written before LoadInstallation reads the file,
  // and port 1 is opened only after that.
  files::WriteFileAtomic(root + "/" + kInstallationFileName, "[SerialPorts]\nCOM1=" + path + "\n");
  LoadInstallation();
  gSerialPorts.assign(1, PortSettingsRecord{});
  NullView view;
  for (auto _ : state) {
    PendantProgrammer p(view);
    p.OpenPort(1, "9600,N,8,1");
    Jitter j;
    j.Start();
    double cpu = bench::CpuSeconds();
    // A failed connection does not stop the benchmark; it shows as connected = 0 beside the other
    // counters.
    bool ok = p.ConnectProgrammer();
    state.counters["cpu_s"] = bench::CpuSeconds() - cpu;
    j.Stop();
    state.counters["worst_gap_ms"] = j.worst;
    state.counters["connected"] = ok;
  }
  ::close(in[1]);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  setRuntime(nullptr);
}
BENCHMARK(BM_ProgrammerConnection)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace trigger_waits_bench

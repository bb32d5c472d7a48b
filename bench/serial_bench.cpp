// The serial port manager's costs: one pass of PollSerialPorts over many idle
// ports (each port a pseudo-terminal), the same with one busy port, and the
// lines one port hands to its handler, under the simulated runtime and under
// the program's (Qt) runtime. A pass yields twice per port; under the timer
// it must stay well inside the 50 ms tick.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "process_figures.h"
#include "protocols/handlers.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"
#include "support/core_app.h"
#include "support/port_rig.h"
#include "support/temp_folder.h"

namespace serial_bench {
namespace {

using namespace orv;

// n input ports (TAP) on pseudo-terminals, open, with a handler that takes
// each line; the equipment end of each is kept by the rig.
class PortBank {
 public:
  explicit PortBank(int n) {
    gProgramFolder = folder_.path();
    gIsMasterServer = true;
    gDatabaseExists = true;
    std::vector<PortSettingsRecord> ports;
    for (int i = 0; i < n; ++i) {
      PortSettingsRecord p = test::SerialPortRecord(i + 1, 1);
      p.Speed = "9";
      ports.push_back(p);
    }
    ok_ = rig_.Open(folder_.path(), std::move(ports));
    protocolHandlers()[1].handler = [this](int i) {
      ++lines_;
      std::string& line = gPortStates[static_cast<size_t>(i)].LineBuffer;
      if (line.find(kMarkedLine) != std::string::npos) ++markedLines_;
      line.clear();
    };
  }
  ~PortBank() {
    rig_.Close();
    ResetProtocolHandlers();
  }
  bool ok() const { return ok_; }
  long lines() const { return lines_; }
  // Lines handed over that hold kMarkedLine.
  long markedLines() const { return markedLines_; }
  static constexpr const char* kMarkedLine = "P0012 after the flood";
  // The equipment on port 1 sends, without waiting for the server to read.
  void Send(const std::string& bytes) { rig_.pty(1).Send(bytes); }
  // The equipment on port 1 sends; returns once the server side has it all.
  void Arrive(const std::string& bytes) {
    long before = gCommPorts[0]->InBufferCount();
    rig_.pty(1).Send(bytes);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gCommPorts[0]->InBufferCount() < before + static_cast<long>(bytes.size()) &&
           std::chrono::steady_clock::now() < end)
      ::poll(nullptr, 0, 1);
  }

 private:
  test::TempDir folder_;
  test::PortTableRig rig_;
  bool ok_ = true;
  long lines_ = 0;
  long markedLines_ = 0;
};

// One pass over n idle ports.
template <class RuntimeKind>
void BM_PollIdlePorts(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    PortBank bank(static_cast<int>(state.range(0)));
    if (!bank.ok()) state.SkipWithError("pseudo-terminals could not be set up");
    for (auto _ : state) PollSerialPorts();
    state.SetItemsProcessed(state.iterations() * state.range(0));
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_PollIdlePorts<SimRuntime>)->Arg(16)->Arg(100)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollIdlePorts<QtRuntime>)->Arg(16)->Arg(100)->Arg(999)->Unit(benchmark::kMillisecond);

// One pass over n ports of which the first has a line of 80 characters waiting.
template <class RuntimeKind>
void BM_PollOneBusyPort(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    PortBank bank(static_cast<int>(state.range(0)));
    if (!bank.ok()) state.SkipWithError("pseudo-terminals could not be set up");
    const std::string line = std::string(79, 'x') + "\r";
    for (auto _ : state) {
      state.PauseTiming();
      bank.Arrive(line);
      state.ResumeTiming();
      PollSerialPorts();
    }
    if (bank.lines() != static_cast<long>(state.iterations())) state.SkipWithError("a line was not handed over");
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_PollOneBusyPort<SimRuntime>)->Arg(16)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollOneBusyPort<QtRuntime>)->Arg(16)->Arg(999)->Unit(benchmark::kMillisecond);

// Lines one port hands to its handler: a burst of lines waits in the port
// and every pass frames and hands over the next one. The timer's 50 ms
// bounds the rate at 20 lines a second; this is the work per line. A burst
// stays below the 4 KiB that a terminal holds for its reader.
template <class RuntimeKind>
void BM_LineDelivery(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    PortBank bank(1);
    if (!bank.ok()) state.SkipWithError("pseudo-terminal could not be set up");
    std::string burst;
    for (int k = 0; k < 40; ++k) burst += "PAGE " + vb::ZeroPad(k, 4) + std::string(60, 'm') + "\r";
    long delivered = 0;
    for (auto _ : state) {
      if (delivered % 40 == 0) {
        state.PauseTiming();
        bank.Arrive(burst);
        state.ResumeTiming();
      }
      PollSerialPorts();
      ++delivered;
    }
    if (bank.lines() != delivered) state.SkipWithError("a line was not handed over");
    state.SetItemsProcessed(bank.lines());
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_LineDelivery<SimRuntime>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineDelivery<QtRuntime>)->Unit(benchmark::kMicrosecond);

// A flood without a line end, then a line: the equipment writes n bytes
// (from a thread, as fast as the terminal takes them) and the passes run
// until the line is handed over. The processor time of the passes per byte
// must not grow with n: each byte is searched once and a line too long to
// carry is dropped as it comes.
template <class RuntimeKind>
void BM_FloodWithoutLineEnd(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    PortBank bank(1);
    if (!bank.ok()) state.SkipWithError("pseudo-terminal could not be set up");
    const std::string flood(static_cast<size_t>(state.range(0)), 'F');
    double cpu = 0;
    for (auto _ : state) {
      // The passes run until the line after the flood is handed over. Any
      // line does not do: a flood held up on the way (the writer descheduled
      // on a busy machine) may hand its tail over as a line of its own, and
      // stopping there would leave the writer blocked on a full terminal
      // that nobody reads any more, with this thread waiting for it.
      const long before = bank.markedLines();
      std::atomic<bool> written{false};
      std::thread writer([&] {
        bank.Send(flood);
        bank.Send(std::string("\r") + PortBank::kMarkedLine + "\r");
        written = true;
      });
      const double cpu0 = bench::ThreadCpuSeconds();
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (bank.markedLines() == before && std::chrono::steady_clock::now() < limit) {
        // Sleeps until bytes wait, so that only the passes' work is counted.
        pollfd p{gCommPorts[0]->Descriptor(), POLLIN, 0};
        ::poll(&p, 1, 10);
        PollSerialPorts();
      }
      cpu += bench::ThreadCpuSeconds() - cpu0;
      if (bank.markedLines() == before) {
        // Empty the terminal until the writer has ended, then report.
        while (!written) {
          gCommPorts[0]->InBufferCount(0);
          ::poll(nullptr, 0, 1);
        }
        state.SkipWithError("the line after the flood was not handed over within 60 s");
      }
      writer.join();
      if (bank.markedLines() == before) break;
    }
    state.counters["pass_cpu_ns_per_byte"] =
        1e9 * cpu / (static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)));
    state.SetBytesProcessed(state.iterations() * state.range(0));
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_FloodWithoutLineEnd<SimRuntime>)
    ->Arg(64 << 10)->Arg(256 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodWithoutLineEnd<QtRuntime>)->Arg(64 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace serial_bench

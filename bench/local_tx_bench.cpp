// The Local TX encoder driver's costs, under the simulated runtime and under
// the program's (Qt) runtime: one idle pass of a Local TX port (the look into
// its queue folder and the idle duty; the timer makes 20 a second per port),
// and pages through one port against an encoder that answers at once: the
// work per page and the passes one page takes, from which the pages per
// minute at the timer's 50 ms follow.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "protocols/handlers.h"
#include "protocols/serial_ports.h"
#include "records/device.h"
#include "records/tables.h"
#include "support/core_app.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/temp_folder.h"

namespace local_tx_bench {
namespace {

using namespace orv;

// One Local TX output port on a pseudo-terminal whose far end is the encoder
// kept here, a data folder with one pager served by the port.
class EncoderPort {
 public:
  EncoderPort() {
    root_ = dir_.path();
    data_ = root_ + "/data";
    gProgramFolder = root_;
    gDatabasePath = data_;
    gIsMasterServer = true;
    gDatabaseExists = true;
    files::MakeDirs(data_ + "/MsgQueue/SerialOut/COM001");
    std::ofstream(data_ + "/Devices.DBS").close();
    DeviceRecord d = test::ActiveDevice(12, "T", "4");
    d.UserName = "Pager 12";
    d.CustomizeAllowed = "N";
    d.Mode = "1";
    d.Baud = "1";
    d.Capcode = "1234567";
    if (!WriteDeviceRecord(d, 12)) ok_ = false;

    PortSettingsRecord p;
    p.PortNo = "001";
    p.Protocol = "13";
    p.Speed = "9";
    p.DataBits = "5";
    p.Parity = "3";
    p.StopBits = "1";
    p.CommType = "2";
    if (!rig_.Open(root_, {p})) {
      ok_ = false;
      return;
    }
    gPortStates[0].LastDetect = runtime().now();
  }
  ~EncoderPort() {
    rig_.Close();
    ResetServerState();
  }
  bool ok() const { return ok_; }

  void QueuePage(long n) {
    std::ofstream(data_ + "/MsgQueue/SerialOut/COM001/0012" + vb::ZeroPad(n % 100000, 5) + "_PN000.NP5")
        << "PAGE " << n << "\r\n";
  }
  // The encoder answers what the server wrote: "?99" to the wake-up CR, "*"
  // to a page line; returns once the server side holds the answer.
  void Answer() {
    char buf[512];
    const int master = rig_.pty(1).master();
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return;
    heard_.append(buf, static_cast<size_t>(n));
    std::string reply;
    for (size_t cr; (cr = heard_.find('\r')) != std::string::npos; heard_.erase(0, cr + 1))
      reply += cr == 0 ? "?99\r" : "*\r";
    if (reply.empty()) return;
    const long before = gCommPorts[0]->InBufferCount();
    if (::write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gCommPorts[0]->InBufferCount() < before + static_cast<long>(reply.size()) &&
           std::chrono::steady_clock::now() < end)
      ::poll(nullptr, 0, 0);
  }

 private:
  test::TempDir dir_;
  std::string root_;
  std::string data_;
  std::string heard_;
  test::PortTableRig rig_;
  bool ok_ = true;
};

// One pass of an idle Local TX port: its queue folder is empty, no clock duty
// is due and no alarm module answered.
template <class RuntimeKind>
void BM_LocalTXIdlePass(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    EncoderPort port;
    if (!port.ok()) state.SkipWithError("the port could not be set up");
    gSerialPorts[0].SyncDaily = state.range(0) != 0;
    gPortStates[0].LastTimeSyncTime = runtime().now();
    for (auto _ : state) PollSerialPorts();
    if (gPortStates[0].State != 0) state.SkipWithError("the port left its idle cycle");
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_LocalTXIdlePass<SimRuntime>)->ArgName("syncdaily")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalTXIdlePass<QtRuntime>)->ArgName("syncdaily")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One text page through one port, from the queue file to the archived
// result, against an encoder that answers at once (no after-page delay).
// passes_per_page counts the timer's passes; at 50 ms a pass they bound the
// port's rate: pages_per_minute_at_timer.
template <class RuntimeKind>
void BM_LocalTXPage(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    EncoderPort port;
    if (!port.ok()) state.SkipWithError("the port could not be set up");
    long pages = 0, passes = 0;
    for (auto _ : state) {
      port.QueuePage(pages);
      bool started = false;
      for (int k = 0; k < 100; ++k) {
        PollSerialPorts();
        ++passes;
        port.Answer();
        const PortState& st = gPortStates[0];
        if (st.State != 0) started = true;
        if (started && st.State == 0 && !st.Busy) break;
      }
      ++pages;
    }
    state.SetItemsProcessed(pages);
    const double perPage = pages ? static_cast<double>(passes) / static_cast<double>(pages) : 0;
    state.counters["passes_per_page"] = perPage;
    state.counters["pages_per_minute_at_timer"] = perPage > 0 ? 60000.0 / (perPage * 50.0) : 0;
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_LocalTXPage<SimRuntime>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalTXPage<QtRuntime>)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace local_tx_bench

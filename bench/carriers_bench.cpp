// The paging links' costs: the two CRC-16 checks over a 1,024-byte packet, the
// TAP checksum of a 250-character block, and one pass of the serial timer over
// one carrier port (modem TAP, leased-line TAP, TNPP, sirens) waiting for
// work: its queue folder empty, or holding 1,000 files (the pass then takes
// one page). Each carrier runs 20 times a second per port.
#include <benchmark/benchmark.h>

#include <QCoreApplication>


#include <fstream>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "protocols/crc16.h"
#include "protocols/handlers.h"
#include "protocols/serial_ports.h"
#include "protocols/tap_terminal.h"
#include "records/device.h"
#include "records/tables.h"
#include "support/core_app.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/temp_folder.h"

namespace carriers_bench {
namespace {

using namespace orv;

std::string Packet1024() {
  std::string s(1024, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return s;
}

void BM_TNPPCRC(benchmark::State& state) {
  const std::string p = Packet1024();
  for (auto _ : state) benchmark::DoNotOptimize(GetTNPPCRC(p));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}
BENCHMARK(BM_TNPPCRC);

void BM_CRC16FFFF(benchmark::State& state) {
  const std::string p = Packet1024();
  for (auto _ : state) benchmark::DoNotOptimize(GetCRC16FFFF(p));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}
BENCHMARK(BM_CRC16FFFF);

void BM_TAPChecksum(benchmark::State& state) {
  const std::string block = "\x02" "1234\r" + std::string(240, 'M') + "\r\x03";
  for (auto _ : state) benchmark::DoNotOptimize(GetTAPChecksum(static_cast<int>(TAPBlockSum(block) & 0xFFF)));
}
BENCHMARK(BM_TAPChecksum);

struct Carrier {
  int protocol;
  const char* service;
  const char* folder;
  const char* commType;
};
constexpr Carrier kCarriers[] = {
    {4, "W", "Widearea", "1"}, {5, "L", "Leased", "1"}, {14, "N", "TNPP", "1"}, {17, "S", "SerialOut/COM001", "2"}};

// A data folder with one device of the carrier's service and the carrier on
// port 1, a pseudo-terminal whose far end stays silent.
class CarrierPort {
 public:
  explicit CarrierPort(const Carrier& c) : carrier_(c) {
    root_ = dir_.path();
    data_ = root_ + "/data";
    folder_ = data_ + "/MsgQueue/" + c.folder;
    files::MakeDirs(folder_);
    std::ofstream(data_ + "/Devices.DBS").close();
    gProgramFolder = root_;
    gDatabasePath = data_;
    gSecondaryPath.clear();
    gIsMasterServer = true;
    gDatabaseExists = true;
    gSystemSettings = SystemSettings{};
    gSystemSettings.UsePriorities = true;
    // No name and no divert, as a new device file has them.
    const DeviceRecord blank = BlankDeviceRecord();
    DeviceRecord d = test::ActiveDevice(1, c.service, "7", "1");
    d.UserName = blank.UserName;
    d.DivertTo = blank.DivertTo;
    d.ExtPhone = "5551234";
    d.ExtCapcode = "42";
    d.AlertParam1 = 1;
    WriteDeviceRecord(d, 1);

    PortSettingsRecord p;
    p.PortNo = "001";
    p.Protocol = vb::ZeroPad(c.protocol, 2);
    p.Speed = "9";
    p.DataBits = "5";
    p.Parity = "3";
    p.StopBits = "1";
    p.Priority = "5";
    p.CommType = c.commType;
    p.TNPPSource = 0x12;
    p.TNPPDest = 0x34;
    if (!rig_.Open(root_, {p})) ok_ = false;
    if (ok_) gPortStates[0].DeviceDetected = true;
  }
  ~CarrierPort() {
    rig_.Close();
    gDatabaseExists = false;
  }
  bool ok() const { return ok_; }
  void WriteOne(int i) {
    std::ofstream(folder_ + "/0001" + vb::ZeroPad(i, 5) + "_PN000.NP" + std::to_string(1 + i % 8), std::ios::binary)
        << "031000000\r\n";
  }
  // Back to waiting for work, the far end's input dropped.
  void Idle() {
    PortState& st = gPortStates[0];
    PortState idle;
    idle.Terminator = st.Terminator;
    idle.DeviceDetected = true;
    st = idle;
    st.State = carrier_.protocol == 17 ? 2 : 0;
    rig_.pty(1).Drain();
  }

 private:
  Carrier carrier_;
  test::TempDir dir_;
  std::string root_, data_, folder_;
  test::PortTableRig rig_;
  bool ok_ = true;
};

// range(0): index into kCarriers; range(1): queued files (0 or 1000).
template <class RuntimeKind>
void BM_CarrierIdlePass(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    const Carrier& c = kCarriers[state.range(0)];
    const int files = static_cast<int>(state.range(1));
    CarrierPort port(c);
    if (!port.ok()) state.SkipWithError("pseudo-terminal could not be set up");
    int next = 0;
    for (; next < files; ++next) port.WriteOne(next);
    port.Idle();
    for (auto _ : state) {
      PollSerialPorts();
      if (files > 0) {
        // The pass took one page: the queue is brought back to its size.
        state.PauseTiming();
        port.WriteOne(next++);
        port.Idle();
        state.ResumeTiming();
      }
    }
    state.SetLabel(std::string("protocol ") + std::to_string(c.protocol) + ", " + std::to_string(files) + " files");
  }
  setRuntime(nullptr);
}
void CarrierArgs(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < 4; ++c)
    for (int files : {0, 1000}) b->Args({c, files});
}
BENCHMARK(BM_CarrierIdlePass<SimRuntime>)->Apply(CarrierArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarrierIdlePass<QtRuntime>)->Apply(CarrierArgs)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace carriers_bench

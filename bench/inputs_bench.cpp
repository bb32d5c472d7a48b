// The serial inputs' costs: one native and one Dukane line to its queue file
// with a full device file, one data-stream line against a full trigger table,
// and an idle pass of the port timer over the largest port table.
#include <benchmark/benchmark.h>

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/vb.h"
#include "protocols/data_stream.h"
#include "protocols/dukane.h"
#include "protocols/native.h"
#include "protocols/serial_ports.h"
#include "records/device.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace {

using namespace orv;

PortSettingsRecord Port(int number, int protocol, const char* commType) {
  PortSettingsRecord p;
  p.PortNo = vb::ZeroPad(number, 3);
  p.Protocol = vb::ZeroPad(protocol, 2);
  p.Speed = "5";
  p.DataBits = "5";
  p.Parity = "3";
  p.StopBits = "1";
  p.Priority = "5";
  p.IDLength = 4;
  p.MessageStart = 1;
  p.MessageLength = 9999;
  p.CommType = commType;
  p.UseAlternate = "0";
  p.OutputResults = "1";
  p.MessageEnd = "\r";
  return p;
}

// A data folder whose device file holds 9999 pagers in use.
class DataFolder {
 public:
  DataFolder() {
    char tmpl[] = "/tmp/orvanta-bench-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    data_ = root_ + "/data";
    files::MakeDirs(data_ + "/MsgQueue");
    std::ofstream(data_ + "/Devices.DBS").close();
    gProgramFolder = root_;
    gDatabasePath = data_;
    gSecondaryPath.clear();
    gIsMasterServer = true;
    gQueueCheckEnabled = true;
    gSystemSettings = SystemSettings{};
    gSystemSettings.UsePriorities = true;
    for (int id = 1; id <= DeviceRecord::kMaxDevices; ++id) {
      DeviceRecord d = BlankDeviceRecord();
      d.PagerNo = vb::ZeroPad(id, 4);
      d.Service = "1";
      d.DeviceType = "4";
      d.ReceiverType = "1";
      d.Active = "Y";
      d.Deleted = "N";
      d.IsGroup = "N";
      d.OnCall = "N";
      WriteDeviceRecord(d, id);
    }
    SeedRandomNo(7);
  }
  ~DataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void ClearInbox() {
    const std::string inbox = data_ + "/MsgQueue";
    for (const auto& n : files::ListFiles(inbox)) std::filesystem::remove(inbox + "/" + n);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_, data_;
};

// One line handed to the handler of port 1 as the pass hands it over; the
// reply goes nowhere (no port object).
void LineToQueue(benchmark::State& state, int protocol, const std::string& line,
                 void (*handler)(int)) {
  SimRuntime sim;
  setRuntime(&sim);
  DataFolder folder;
  gSerialPorts = {Port(1, protocol, "1")};
  gPortStates.assign(1, PortState{});
  gPortStates[0].Terminator = "\r";
  gCommPorts.clear();
  gCommPorts.resize(1);
  int n = 0;
  for (auto _ : state) {
    gPortStates[0].LineBuffer = line;
    handler(0);
    if (++n % 500 == 0) {
      state.PauseTiming();
      folder.ClearInbox();
      state.ResumeTiming();
    }
  }
  gSerialPorts.clear();
  gPortStates.clear();
  setRuntime(nullptr);
}

void BM_NativeLineToQueueFile(benchmark::State& state) {
  LineToQueue(state, 2, "P9876Benchmark page text\r", ProcessHarbeckProtocol);
}
BENCHMARK(BM_NativeLineToQueueFile)->Unit(benchmark::kMicrosecond);

void BM_DukaneLineToQueueFile(benchmark::State& state) {
  gDukaneMessages.assign(200, DukaneMessageRecord{});
  gDukaneMessages[2].Active = "Y";
  gDukaneMessages[2].Message = vb::FixedWidth("Bed call", 200);
  LineToQueue(state, 6, "P9876Room 5 3\r", ProcessDukaneProtocol);
  gDukaneMessages.clear();
}
BENCHMARK(BM_DukaneLineToQueueFile)->Unit(benchmark::kMicrosecond);

void FillTriggers() {
  gDataStreamMessages.assign(999, DataStreamRecord{});
  for (int k = 0; k < 999; ++k) {
    DataStreamRecord& r = gDataStreamMessages[static_cast<size_t>(k)];
    r.MessageNo = vb::ZeroPad(k + 1, 3);
    r.DeviceID = "0012";
    r.Keyword = vb::FixedWidth("<2>ZONE " + std::to_string(k) + " ALARM", 50);
    r.Message = vb::FixedWidth("", 200);
    r.Active = "Y";
  }
}

// A line that only the last of 999 triggers matches: the comparison and one queue file.
void BM_DataStreamLineAgainstTriggers(benchmark::State& state) {
  FillTriggers();
  LineToQueue(state, 3, "\x02ZONE 998 ALARM in the east wing\r", ProcessDataStream);
  gDataStreamMessages.clear();
}
BENCHMARK(BM_DataStreamLineAgainstTriggers)->Unit(benchmark::kMicrosecond);

// A line that no trigger matches: the comparison alone.
void BM_DataStreamLineMatchingNone(benchmark::State& state) {
  FillTriggers();
  LineToQueue(state, 3, "\x02ZONE 1000 ALARM in the east wing\r", ProcessDataStream);
  gDataStreamMessages.clear();
}
BENCHMARK(BM_DataStreamLineMatchingNone)->Unit(benchmark::kMicrosecond);

// A native request refused after the device lookup: the handler without the queue writer.
void BM_NativeLineRefused(benchmark::State& state) {
  LineToQueue(state, 2, "P0000Benchmark page text\r", ProcessHarbeckProtocol);
}
BENCHMARK(BM_NativeLineRefused)->Unit(benchmark::kMicrosecond);

// One pass of the port timer over 999 open ports with nothing received, 100
// of them output ports whose handlers ask the queue reader on every pass.
void BM_IdlePassOver999Ports(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  DataFolder folder;
  int master = -1, slave = -1;
  char name[128] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  gMaxSerialPorts = 999;
  SizeSerialPortTables();
  InstallSerialPortHooks();
  gSerialPorts.clear();
  std::string ini = "[SerialPorts]\n";
  for (int n = 1; n <= 999; ++n) {
    const bool output = n % 10 == 0;
    const int protocol = output ? (n % 20 == 0 ? 9 : 2) : (n % 3 == 0 ? 6 : 3);
    gSerialPorts.push_back(Port(n, protocol, output ? "2" : "1"));
    ini += "COM" + std::to_string(n) + "=" + name + "\n";
  }
  std::ofstream(folder.root() + "/" + kInstallationFileName) << ini;
  LoadInstallation();
  for (size_t i = 0; i < gSerialPorts.size(); ++i) {
    recordLoaderHooks().initPortRuntime(i, PortTerminator(gSerialPorts[i]));
    gCommPorts[i] = std::make_unique<clsSerialCommAPI>();
    OpenSerialPort(*gCommPorts[i], static_cast<int16_t>(i + 1), PortSettingsText(gSerialPorts[i]));
  }
  for (auto _ : state) PollSerialPorts();
  CloseSerialPorts();
  gCommPorts.clear();
  gPortStates.clear();
  gSerialPorts.clear();
  ResetInstallationDefaults();
  ::close(master);
  ::close(slave);
  setRuntime(nullptr);
}
BENCHMARK(BM_IdlePassOver999Ports)->Unit(benchmark::kMillisecond);

}  // namespace

// The serial inputs' costs: one native and one Dukane line to its queue file
// with a full device file, one data-stream line against a full trigger table,
// and an idle pass of the port timer over the largest port table.
#include <benchmark/benchmark.h>


#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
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
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/temp_folder.h"

namespace inputs_bench {
namespace {

using namespace orv;

// A data folder whose device file holds 9999 pagers in use.
class DataFolder {
 public:
  DataFolder() {
    root_ = dir_.path();
    data_ = root_ + "/data";
    files::MakeDirs(data_ + "/MsgQueue");
    std::ofstream(data_ + "/Devices.DBS").close();
    gProgramFolder = root_;
    gDatabasePath = data_;
    gSecondaryPath.clear();
    gIsMasterServer = true;
    gDatabaseExists = true;
    gSystemSettings = SystemSettings{};
    gSystemSettings.UsePriorities = true;
    const DeviceRecord blank = BlankDeviceRecord();
    for (int id = 1; id <= DeviceRecord::kMaxDevices; ++id) {
      // No name, message flag or divert, as a new device file has them.
      DeviceRecord d = test::ActiveDevice(id, "1", "4", "1");
      d.UserName = blank.UserName;
      d.CustomizeAllowed = blank.CustomizeAllowed;
      d.DivertTo = blank.DivertTo;
      WriteDeviceRecord(d, id);
    }
    SeedRandomNo(7);
  }
  void ClearInbox() {
    const std::string inbox = data_ + "/MsgQueue";
    for (const auto& n : files::ListFiles(inbox)) std::filesystem::remove(inbox + "/" + n);
  }
  const std::string& root() const { return root_; }

 private:
  test::TempDir dir_;
  std::string root_, data_;
};

// One line handed to the handler of port 1 as the pass hands it over; the
// reply goes nowhere (no port object).
void LineToQueue(benchmark::State& state, int protocol, const std::string& line,
                 void (*handler)(int)) {
  SimRuntime sim;
  setRuntime(&sim);
  DataFolder folder;
  gSerialPorts = {test::SerialPortRecord(1, protocol)};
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
  std::vector<PortSettingsRecord> ports;
  for (int n = 1; n <= 999; ++n) {
    const bool output = n % 10 == 0;
    const int protocol = output ? (n % 20 == 0 ? 9 : 2) : (n % 3 == 0 ? 6 : 3);
    ports.push_back(test::SerialPortRecord(n, protocol, output ? "2" : "1"));
  }
  test::PortTableRig rig;
  if (!rig.Open(folder.root(), std::move(ports))) {
    state.SkipWithError(rig.why().c_str());
    setRuntime(nullptr);
    return;
  }
  for (auto _ : state) PollSerialPorts();
  rig.Close();
  setRuntime(nullptr);
}
BENCHMARK(BM_IdlePassOver999Ports)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace inputs_bench

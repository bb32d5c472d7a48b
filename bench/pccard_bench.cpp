// The PC-card transmitters through a simulated card: the voice stream's bytes
// per second, one page handed over, and the processor's step over a card
// folder of many files. Under the simulated runtime and under the program's
// (Qt) runtime, where the millisecond pauses and the tick waits are real.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "platform/port_io.h"
#include "queue/pccard.h"
#include "records/device.h"
#include "support/core_app.h"
#include "support/device_records.h"
#include "support/temp_folder.h"

namespace pccard_bench {
namespace {

using namespace orv;

// A data folder with one alphanumeric POCSAG pager on card 1, and card 1 a
// working simulated card at 0x300, opened.
class CardSetup {
 public:
  explicit CardSetup(Runtime& rt) {
    test::CoreApp();
    ResetServerState();
    setRuntime(&rt);
    root_ = test::NewTempFolder("pccard");
    data_ = root_ + "/data";
    files::MakeDirs(Folder());
    std::ofstream(data_ + "/Devices.DBS").close();
    gProgramFolder = root_;
    gDatabasePath = data_;
    gIsMasterServer = true;
    gMasterConfigured = true;
    gDatabaseExists = true;
    gSystemSettings = SystemSettings{};
    gSystemSettings.UsePriorities = true;
    // No name, message flag or divert, as a new device file has them.
    const DeviceRecord blank = BlankDeviceRecord();
    DeviceRecord d = test::ActiveDevice(1, "1", "1");
    d.UserName = blank.UserName;
    d.CustomizeAllowed = blank.CustomizeAllowed;
    d.DivertTo = blank.DivertTo;
    d.Format = "P";
    d.Capcode = "1234567";
    d.Baud = "5";
    d.Mode = "3";
    d.TimeStamp = "N";
    WriteDeviceRecord(d, 1);
    gPCCardAddress[0] = 0x300;
    gPCCardSimulation[0] = PCCardSimulation{"card1.txt", platform::SimulationMode::Card};
    StartTickTimer(50);
    ConfigureTransmitterCards();
    OpenTransmitterCards();
    // The opening's pauses, as the queue timer's ticks step them.
    FinishExchange();
  }
  // Card 1's exchange under way run to its end, as the queue timer's later
  // ticks run it.
  void FinishExchange() {
    while (StepPCCardExchange(1)) runtime().waitEvents(50);
  }
  ~CardSetup() {
    StopTickTimer();
    ResetServerState();
    setRuntime(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  bool opened() const { return gTransmitterCards[0].State == 1; }
  std::string Folder() const { return data_ + "/MsgQueue/PCCardTX/TX1"; }
  std::string root() const { return root_; }
  // The card's record grows by lines per byte; it is emptied between runs.
  void TruncateRecord() const { (void)::truncate((root_ + "/card1.txt").c_str(), 0); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Folder() + "/" + name, std::ios::binary) << text;
  }

 private:
  std::string root_, data_;
};

// Voice bytes per second handed to the card by SendCardVoice run to its end,
// the tick pauses around the stream included.
template <class RuntimeKind>
void BM_VoiceTransfer(benchmark::State& state) {
  RuntimeKind rt;
  CardSetup setup(rt);
  if (!setup.opened()) {
    state.SkipWithError("card not opened");
    return;
  }
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::string voice = setup.root() + "/voice.VO5";
  {
    std::vector<char> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<char>(i * 7);
    std::ofstream(voice, std::ios::binary).write(v.data(), static_cast<std::streamsize>(v.size()));
  }
  for (auto _ : state) {
    if (!pccard::RunToEnd(SendCardVoice(0x300, voice))) {
      state.SkipWithError("transfer failed");
      break;
    }
    state.PauseTiming();
    setup.TruncateRecord();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_VoiceTransfer<SimRuntime>)->Arg(8000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceTransfer<QtRuntime>)->Arg(8000)->Arg(160000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One idle step that finds one text page and hands it to the card, its
// exchange run to its end over the ticks: the listing, the choice, the device
// read, the POCSAG blocks with their pauses, the queue file removed.
template <class RuntimeKind>
void BM_HandOver(benchmark::State& state) {
  RuntimeKind rt;
  CardSetup setup(rt);
  const std::string name = "000100001_PN000.NP5";
  setup.Write(name, "Benchmark page of forty characters long\r\n");
  for (auto _ : state) {
    ProcessPCCardQueue(1);
    setup.FinishExchange();
    state.PauseTiming();
    if (gTransmitterCards[0].State != 2) {
      state.SkipWithError("not handed over");
      break;
    }
    // The page's end, as its report records it: the card's hands are empty
    // again and the same page waits anew.
    gTransmitterCards[0].State = 1;
    std::filesystem::remove(setup.Folder() + "/.InHand." + name);
    setup.Write(name, "Benchmark page of forty characters long\r\n");
    setup.TruncateRecord();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HandOver<SimRuntime>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandOver<QtRuntime>)->Unit(benchmark::kMillisecond)->UseRealTime();

// The idle step over a folder of n files that wait for the live voice
// channel: the card's folder is listed and nothing is sent.
template <class RuntimeKind>
void BM_IdleStep(benchmark::State& state) {
  RuntimeKind rt;
  CardSetup setup(rt);
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) setup.Write("0001" + vb::ZeroPad(i, 5) + "_PN000.WA5", "waiting\r\n");
  for (auto _ : state) {
    ProcessPCCardQueue(1);
    if (gTransmitterCards[0].State != 1) {
      state.SkipWithError("a file was taken");
      break;
    }
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_IdleStep<SimRuntime>)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleStep<QtRuntime>)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The step over a folder of n queued pages: the choice scans the whole
// listing (a pump per file) and one page is handed over; it is put back after
// each call.
template <class RuntimeKind>
void BM_ChoosingStep(benchmark::State& state) {
  RuntimeKind rt;
  CardSetup setup(rt);
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) setup.Write("0001" + vb::ZeroPad(i, 5) + "_PN000.NP5", "page\r\n");
  for (auto _ : state) {
    ProcessPCCardQueue(1);
    setup.FinishExchange();
    state.PauseTiming();
    if (gTransmitterCards[0].State != 2) {
      state.SkipWithError("not handed over");
      break;
    }
    gTransmitterCards[0].State = 1;
    setup.Write(gTransmitterCards[0].FileName, "page\r\n");
    setup.TruncateRecord();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ChoosingStep<SimRuntime>)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChoosingStep<QtRuntime>)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pccard_bench

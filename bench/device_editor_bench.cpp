// The device editor's figures: the device settings panel's opening (every
// list filled, the voice table read once) with 999 output serial ports and
// 999 recorded voice messages, in the editor's and the batch programmer's
// mode, under the program's runtime and the simulated one; a device-type
// change through the panel and through the rules alone; the record build and
// locked write of a save; and the processor time of the supervision test's
// 20-second wait for a device that never answers.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <cstdlib>
#include <string>

#include "alerts/ui/device_settings_panel.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/record_io.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "directory/device_editor.h"
#include "process_figures.h"
#include "records/device_table.h"
#include "records/preset_records.h"
#include "records/tables.h"
#include "setup/configuration.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace device_editor_bench {
namespace {

using namespace orv;

// A data folder with 999 active, recorded voice messages and an empty device
// file, and 999 Local TX output ports in memory; once per process.
void Prepare() {
  static std::string data = [] {
    std::string d = test::NewProgramFolder("devedit-bench", {"System", "MsgVoice"}) + "/data";
    RecordBuffer all(VoiceMessageRecord::kSize * 999);
    for (int n = 1; n <= 999; ++n) {
      VoiceMessageRecord v;
      v.MessageNo = vb::ZeroPad(n, 3);
      v.Description = "Message " + std::to_string(n);
      v.Active = "Y";
      RecordBuffer one = v.ToBytes();
      std::copy(one.bytes().begin(), one.bytes().end(),
                all.bytes().begin() + static_cast<long>((n - 1) * VoiceMessageRecord::kSize));
      files::WriteFileAtomic(d + "/MsgVoice/" + vb::ZeroPad(n, 3) + ".WAV", std::string("RIFF"));
    }
    recfile::Write(d + "/System/PPM_Voice.DBS", 1, all);
    files::WriteFileAtomic(d + "/Devices.DBS", std::string());
    return d;
  }();
  gDatabasePath = data;
  gMaxVoiceMessages = 999;
  gMaxSerialPorts = 999;
  gSerialPorts.assign(999, PortSettingsRecord{});
  for (int i = 0; i < 999; ++i) {
    gSerialPorts[static_cast<size_t>(i)].Protocol = "13";
    gSerialPorts[static_cast<size_t>(i)].CommType = "2";
  }
}

template <class Rt>
void BM_PanelOpening(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  const auto mode = state.range(0) == 0 ? DevicePanelMode::Editor : DevicePanelMode::Batch;
  for (auto _ : state) {
    DeviceSettingsPanel panel(mode);
    panel.FillLists(mode == DevicePanelMode::Batch);
    benchmark::DoNotOptimize(panel.combo("cmbOutputCOMPort")->count());
  }
  state.SetLabel(state.range(0) == 0 ? "editor" : "batch");
  setRuntime(nullptr);
}
BENCHMARK(BM_PanelOpening<QtRuntime>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelOpening<SimRuntime>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One device-type change with the panel's controls following it.
void BM_PanelDeviceTypeChange(benchmark::State& state) {
  test::OffscreenApp();
  SimRuntime rt;
  setRuntime(&rt);
  Prepare();
  DeviceSettingsPanel panel(DevicePanelMode::Editor);
  panel.FillLists(true);
  int type = 1;
  for (auto _ : state) {
    type = type % 9 + 1;
    panel.SelectDeviceType(type);
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_PanelDeviceTypeChange)->Unit(benchmark::kMicrosecond);

// The same change on the rules alone.
void BM_RulesDeviceTypeChange(benchmark::State& state) {
  DevicePanelRules rules;
  int type = 1;
  for (auto _ : state) {
    type = type % 9 + 1;
    rules.SelectDeviceType(type);
    benchmark::DoNotOptimize(rules.s.enabled[kTxtCapcode]);
  }
}
BENCHMARK(BM_RulesDeviceTypeChange)->Unit(benchmark::kMicrosecond);

// The save: the record built from the panel's values and written under its
// record lock, with the table entry.
// Device 0500 as the panel's Save gives it: a Local TX pager.
DevicePanelValues Pager0500() {
  DevicePanelValues v;
  v.deviceID = "0500";
  v.deviceTypeText = "Pager";
  v.receiverTypeText = "Alphanumeric";
  v.serviceText = "Local TX";
  v.baudText = "1200";
  v.formatText = "POCSAG";
  v.modeText = "0";
  v.priorityText = "Source";
  v.repeatIndex = 0;
  v.sendViaPort = 3;
  v.capcode = "0001234";
  v.deviceMessage = "Call the desk";
  return v;
}

void BM_SaveDevice(benchmark::State& state) {
  SimRuntime rt;
  setRuntime(&rt);
  Prepare();
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  const DevicePanelValues v = Pager0500();
  for (auto _ : state) benchmark::DoNotOptimize(WriteEditedDevice(WriteScope::Server(), BuildEditedDevice(v)));
  setRuntime(nullptr);
}
BENCHMARK(BM_SaveDevice)->Unit(benchmark::kMicrosecond);

// The whole 400-tick wait of a device that never answers, on the program's
// runtime (20 s of real time): the processor time it takes is reported.
void BM_SupervisionWaitCpu(benchmark::State& state) {
  test::OffscreenApp();
  QtRuntime rt;
  setRuntime(&rt);
  Prepare();
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  // The device asked, and the queue folder its request goes to.
  WriteEditedDevice(WriteScope::Server(), BuildEditedDevice(Pager0500()));
  CreateDataFolderTree(gDatabasePath);
  StartTickTimer(50);
  for (auto _ : state) {
    const double before = bench::CpuSeconds();
    benchmark::DoNotOptimize(RunSupervisionExchange("0500", 1, [] { runtime().waitEvents(50); }));
    state.counters["cpu_s"] = bench::CpuSeconds() - before;
  }
  StopTickTimer();
  setRuntime(nullptr);
}
BENCHMARK(BM_SupervisionWaitCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace device_editor_bench

// The wireless and alarm-point costs: one FA report decoded and matched over a
// full table of 999 triggers; one follow-up pass (it runs every second on the
// active master) over 999 idle triggers, 999 open calls and 999 alarm points;
// a pass in which 100 alarm points open at once and each queues its page; the
// ES framing of a noisy 1,000-byte buffer.
#include <benchmark/benchmark.h>

#include <QCoreApplication>


#include <unistd.h>

#include <fstream>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "protocols/trigger_follow_up.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_es.h"
#include "protocols/wireless_fa.h"
#include "records/device.h"
#include "records/tables.h"
#include "support/core_app.h"
#include "support/device_records.h"
#include "support/temp_folder.h"

namespace wireless_bench {
namespace {

using namespace orv;

// 999 active triggers and alarm points over an empty data folder; no device
// exists, so nothing is queued and only the decisions are measured.
class Tables {
 public:
  Tables() {
    root_ = dir_.path();
    files::MakeDirs(root_ + "/data/MsgQueue");
    std::ofstream(root_ + "/data/Devices.DBS").close();
    gProgramFolder = root_;
    gDatabasePath = root_ + "/data";
    gIsMasterServer = true;
    gSystemSettings = SystemSettings{};
    gSystemSettings.WirelessIgnoreTime = 5;
    gMaxWirelessMessages = 999;
    gMaxAlarmPoints = 999;
    gWirelessMessages.assign(999, WirelessTriggerRecord{});
    gWirelessLocators.assign(999, WirelessLocatorRecord{});
    gAlarmPoints.assign(999, AlarmPointRecord{});
    for (int i = 0; i < 999; ++i) {
      WirelessTriggerRecord& t = gWirelessMessages[static_cast<size_t>(i)];
      t.DeviceNo = vb::ZeroPad(i + 1, 3);
      t.DeviceCode = vb::ZeroPad(100000 + i, 7);
      t.PagerNo = "0001";
      t.Message = vb::FixedWidth("Help", 200);
      t.Active = "Y";
      t.ActivationPlan = 1;
      t.RepeatTime = 5;
      t.ElevateCalls = vb::kTrue;
      t.ElevationTimeout = 30;
      t.Supervised = vb::kTrue;
      t.NoActivityTimeout = 600;
      AlarmPointRecord& a = gAlarmPoints[static_cast<size_t>(i)];
      a.AlarmNo = vb::ZeroPad(i + 1, 3);
      a.Active = "Y";
      a.ActivationPlan = 1;
      a.RepeatTime = "05";
      a.ReportNoActivity = vb::kTrue;
      a.NoActivityTimeout = 600;
    }
    CreatePendantStates();
    CreateAlarmPointStates();
  }
  ~Tables() { ResetServerState(); }

 private:
  test::TempDir dir_;
  std::string root_;
};

// A supervision report of the last trigger's transmitter: decoded, every
// trigger compared, the report handed over and shown.
template <class RuntimeKind>
void BM_FAReportOver999Triggers(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    Tables tables;
    const long id = 100998;
    char line[32];
    std::snprintf(line, sizeof line, "1C 00 %02lX %02lX 10\r", (id >> 8) & 0xFF, id & 0xFF);
    // The FA line carries 16 bits: the last trigger gets that code.
    gWirelessMessages[998].DeviceCode = vb::ZeroPad(id & 0xFFFF, 7);
    for (auto _ : state) {
      gPendantStates[998].LastEventTime = StampFromNow(-10);
      std::string rx = line;
      HandleWireless900FA(0, rx, 5);
    }
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_FAReportOver999Triggers<SimRuntime>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FAReportOver999Triggers<QtRuntime>)->Unit(benchmark::kMicrosecond);

// range(0): 0 idle triggers, 1 every trigger with an open call (no repeat due).
template <class RuntimeKind>
void BM_WirelessFollowUpPass(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    Tables tables;
    for (auto& s : gPendantStates) s.AlarmActive = state.range(0) == 1;
    for (auto _ : state) CheckWirelessDevices();
    state.SetLabel(state.range(0) ? "999 open calls" : "999 idle triggers");
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_WirelessFollowUpPass<SimRuntime>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WirelessFollowUpPass<QtRuntime>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

template <class RuntimeKind>
void BM_AlarmPointPass(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    Tables tables;
    // One alarm module with all 999 inputs, none changing.
    std::vector<AlarmInputPort> ports = {{0, true, 1, 999, std::string(999, '0')}};
    CheckAlarmPoints(ports);
    for (auto _ : state) CheckAlarmPoints(ports);
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_AlarmPointPass<SimRuntime>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlarmPointPass<QtRuntime>)->Unit(benchmark::kMicrosecond);

// A burst: 100 points of an alarm module open in one pass; each change is
// shown and archived and each point queues its alarm page to device 0001 on
// the disk of the temporary folder. Closing them again (no pages) and
// emptying the inbox are not timed.
template <class RuntimeKind>
void BM_AlarmPointBurst(benchmark::State& state) {
  constexpr int kPoints = 100;
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  {
    Tables tables;
    // No name, message flag or divert, as a new device file has them.
    const DeviceRecord blank = BlankDeviceRecord();
    DeviceRecord d = test::ActiveDevice(1, "W", "4");
    d.UserName = blank.UserName;
    d.CustomizeAllowed = blank.CustomizeAllowed;
    d.DivertTo = blank.DivertTo;
    WriteDeviceRecord(d, 1);
    for (int i = 0; i < kPoints; ++i) {
      gAlarmPoints[static_cast<size_t>(i)].PagerNo = "0001";
      gAlarmPoints[static_cast<size_t>(i)].Message = vb::FixedWidth("Door " + std::to_string(i + 1) + " open", 200);
    }
    const std::string inbox = gDatabasePath + "/MsgQueue";
    std::vector<AlarmInputPort> ports = {{0, true, 1, kPoints, std::string(kPoints, '0')}};
    CheckAlarmPoints(ports);
    size_t queued = 0;
    for (auto _ : state) {
      state.PauseTiming();
      ports[0].states.assign(kPoints, '0');
      CheckAlarmPoints(ports);
      for (const std::string& name : files::ListFiles(inbox)) ::unlink((inbox + "/" + name).c_str());
      ports[0].states.assign(kPoints, '1');
      state.ResumeTiming();
      CheckAlarmPoints(ports);
      state.PauseTiming();
      queued = files::ListFiles(inbox).size();
      state.ResumeTiming();
    }
    if (queued != kPoints) state.SkipWithError(("queued " + std::to_string(queued) + " pages").c_str());
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(kPoints) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_AlarmPointBurst<SimRuntime>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlarmPointBurst<QtRuntime>)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 bytes of noise with frame starts whose length bytes are too small,
// then one frame of no known transmitter: every start is looked at once.
void BM_ESFramingNoisyBuffer(benchmark::State& state) {
  SimRuntime rt;
  setRuntime(&rt);
  {
    Tables tables;
    std::string noise;
    for (int i = 0; noise.size() < 985; ++i) noise += i % 50 == 0 ? std::string("\x13\x05", 2) : std::string(1, 'x');
    std::string frame = {0x13, 14, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0x10, 0x50};
    unsigned sum = 0;
    for (unsigned char c : frame) sum += c;
    frame += static_cast<char>(sum % 256);
    const std::string buffer = noise + frame;
    for (auto _ : state) {
      std::string rx = buffer;
      int16_t st = 0, ticks = 0;
      HandleWireless900ES(0, rx, 5, st, ticks);
      benchmark::DoNotOptimize(rx);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_ESFramingNoisyBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wireless_bench

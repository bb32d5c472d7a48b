// The operator's send: all 9,999 devices queued directly (time to the last
// queue file, and its multiple of what the disk must do) under the simulated
// runtime and under Qt's; the Alert Confirmation window's load and one change
// of device, offscreen.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "alerts/recipients.h"
#include "console/operator_send.h"
#include "console/ui/confirm_alert_window.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace send_bench {
namespace {

using namespace orv;

// 9,999 alphanumeric pagers queued without confirmation, and two devices of
// the confirmation (a display and a speaker) at 10001 and 10002's places of
// the list: ids 0001 and 0002 allow customisation.
const std::string& DataFolder() {
  static std::string folder = [] {
    std::string root = test::NewProgramFolder("send-bench", {"System", "MsgQueue"});
    std::string data = root + "/data";
    gDatabasePath = data;
    std::ofstream(data + "/Devices.DBS").close();
    for (int id = 1; id <= 9999; ++id) {
      DeviceRecord d = test::ActiveDevice(id, "1", "4");
      // No on-call flag or divert, as a new device file has them.
      d.OnCall = BlankDeviceRecord().OnCall;
      d.DivertTo = BlankDeviceRecord().DivertTo;
      d.CustomizeAllowed = "N";
      d.Message = "Fire drill in building " + std::to_string(id % 12);
      WriteDeviceRecord(d, id);
    }
    // The device file's bytes go to the disk now: left to the kernel's own
    // write-back, they would land in whichever run comes first.
    const int fd = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) std::abort();
    ::close(fd);
    return root;
  }();
  return folder;
}

void Prepare() {
  const std::string& root = DataFolder();
  gProgramFolder = root;
  gDatabasePath = root + "/data";
  gSecondaryPath = root + "/partner";
  gDatabaseExists = true;
  gIsMasterServer = true;
  gMasterConfigured = true;
  gSystemSettings = SystemSettings{};
  gSystemSettings.ScheduledEventsFile = gDatabasePath + "/System/PPM_Events.DBS";
}

void ClearInbox() {
  const std::string inbox = gDatabasePath + "/MsgQueue";
  for (const std::string& n : files::ListFiles(inbox)) std::remove((inbox + "/" + n).c_str());
}

// What the disk must do at the least for 9,999 such files: each written
// under a temporary name, one flush of the file system, each renamed to a
// queue name, one sync of the folder. Seconds.
double FloorSeconds(const std::string& folder) {
  const auto start = std::chrono::steady_clock::now();
  const std::string line = "Fire drill in building 7\r\n";
  std::vector<std::string> temps;
  temps.reserve(9999);
  for (int i = 0; i < 9999; ++i) {
    temps.push_back(folder + "/.~tmp-floor-" + std::to_string(i));
    const int fd = ::open(temps.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    ::close(fd);
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::syncfs(dir);
  for (int i = 0; i < 9999; ++i) {
    const std::string name = folder + "/" + std::to_string(10000 + i).substr(1) + "12345_PN000.NP5";
    if (::rename(temps[static_cast<size_t>(i)].c_str(), name.c_str()) != 0) std::abort();
  }
  ::fsync(dir);
  ::close(dir);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The send of every device, all direct: from Send to the last queue file;
// beside it the floor above, measured in the same run, and the send's
// multiple of it (aim: at most 3).
void BM_SendAllDirect(benchmark::State& state) {
  test::OffscreenApp();
  SimRuntime sim;
  QtRuntime qt;
  if (state.range(0) == 0) setRuntime(&sim);
  else setRuntime(&qt);
  Prepare();
  std::vector<DeviceListRow> rows;
  for (int id = 1; id <= 9999; ++id) {
    DeviceListRow r;
    r.index = static_cast<size_t>(id);
    r.deviceID = std::to_string(10000 + id).substr(1);
    rows.push_back(r);
  }
  OperatorSend send;
  std::vector<std::string> last;
  double floorSum = 0, sendSum = 0;
  size_t queued = 0;
  for (auto _ : state) {
    ClearInbox();
    floorSum += FloorSeconds(gDatabasePath + "/MsgQueue");
    ClearInbox();
    const auto start = std::chrono::steady_clock::now();
    send.SendAlert(rows, 5, last);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sendSum += took;
    state.SetIterationTime(took);
    queued = files::ListFiles(gDatabasePath + "/MsgQueue").size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(queued);
  state.counters["floor_ms"] = 1000.0 * floorSum / n;
  state.counters["ratio_to_floor"] = sendSum / floorSum;
  if (queued != 9999) state.SkipWithError("not every device was queued");
  ClearInbox();
  setRuntime(nullptr);
}
BENCHMARK(BM_SendAllDirect)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Window {
  SimRuntime sim;
  std::unique_ptr<ZT_MainForm> form;
  Window() {
    test::OffscreenApp();
    setRuntime(&sim);
    Prepare();
    form = std::make_unique<ZT_MainForm>();
    form->setEndProgram([] {});
    form->Load();
  }
  ~Window() {
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    setRuntime(nullptr);
  }
};

DeviceRecord Display() {
  DeviceRecord d = BlankDeviceRecord();
  d.PagerNo = "0001";
  d.DeviceType = "5";
  d.ReceiverType = "0";
  d.Message = "Fire drill";
  d.AlertParam1 = 3, d.AlertParam2 = 2, d.AlertParam3 = 1, d.AlertParam4 = 65, d.AlertParam5 = 7;
  return d;
}

DeviceRecord Speaker() {
  DeviceRecord d = BlankDeviceRecord();
  d.PagerNo = "0002";
  d.DeviceType = "1";
  d.ReceiverType = "1";
  d.Service = "S";
  d.AlertParam1 = 12, d.AlertParam2 = 3, d.AlertParam3 = 2, d.AlertParam4 = 65, d.AlertParam5 = 1;
  return d;
}

// The window's load (every list filled) and its first device.
void BM_ConfirmWindowLoad(benchmark::State& state) {
  Window w;
  gCurrentDevice = Display();
  for (auto _ : state) {
    auto* confirm = new ZT_GEN_ConfirmAlert(w.form.get(), w.form.get());
    confirm->ConfirmAlertParameters();
    benchmark::DoNotOptimize(confirm);
    delete confirm;
  }
}
BENCHMARK(BM_ConfirmWindowLoad)->Unit(benchmark::kMillisecond);

// One change of device (a display, then a speaker, in turn).
void BM_ConfirmDeviceChange(benchmark::State& state) {
  Window w;
  auto confirm = std::make_unique<ZT_GEN_ConfirmAlert>(w.form.get(), w.form.get());
  bool speaker = false;
  for (auto _ : state) {
    gCurrentDevice = speaker ? Speaker() : Display();
    speaker = !speaker;
    confirm->ConfirmAlertParameters();
  }
}
BENCHMARK(BM_ConfirmDeviceChange)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace send_bench

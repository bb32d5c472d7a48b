// The Visual Control Panel: one status pass over 1000 indicators with 999
// serial ports (one alarm input each), 999 alarm points and 999 wireless
// triggers, under the simulated and the program's runtime; and the board's
// load of 1000 indicators over a 1920 x 1080 JPEG, drawn once, on the
// offscreen platform.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <fstream>
#include <random>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "monitor/event_report.h"
#include "panel/indicator_status.h"
#include "panel/ui/control_panel_window.h"
#include "protocols/serial_ports.h"
#include "protocols/trigger_state.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace orv {
namespace panel_bench {
namespace {

// The tree is made on the first call and its path kept in a static, so BM_StatusPassWindow,
// BM_BoardLoad and Picture() work in one folder for the whole process.
std::string Folder() {
  static std::string root = [] {
    std::string r = test::NewTempFolder("panel-bench");
    files::MakeDirs(r + "/data/Global");
    files::MakeDirs(r + "/data/System");
    return r;
  }();
  return root;
}

// 1000 indicators: every other one on an alarm point, the rest on wireless
// triggers, a tenth of them standard devices; spread over the board.
void FillIndicators() {
  // Emptied first because PrepareTables() runs again for each benchmark run, and push_back would
  // otherwise grow the table.
  gIndicators.clear();
  for (int i = 0; i < kMaxIndicators; ++i) {
    IndicatorRecord r = DefaultIndicator(static_cast<size_t>(i), 0xFFFFFF);
    r.Deleted = false;
    r.Description = "Indicator " + std::to_string(i + 1);
    r.IndicatorType = i % 10 == 9 ? 1 : 2;
    r.TriggerType = i % 2 ? 2 : 1;
    // Targets wrap after 999: index 0 gives "0001", 998 gives "0999" and 999 gives "0001" again.
    // Indexes 0 and 999 still differ in TriggerType, since one is even and the other odd.
    r.TargetID = vb::ZeroPad(i % 999 + 1, 4);
    r.AutoStatusUpdate = i % 3 != 0;
    // A grid of 40 columns with a 600 step: index 85 lands in column 5, row 2, at X 3000, Y 1200.
    r.PositionX = (i % 40) * 600.0;
    r.PositionY = (i / 40) * 600.0;
    gIndicators.push_back(r);
  }
}

// Rebuilds the global tables from scratch. The order matters: the limits are set before the port
// tables are sized, and the state tables are created before the loops that walk them by their
// size.
void PrepareTables() {
  gMaxSerialPorts = 999;
  gMaxAlarmPoints = 999;
  gMaxWirelessMessages = 999;
  gIsMasterServer = true;
  SizeSerialPortTables();
  for (size_t p = 0; p < gPortStates.size(); ++p) {
    PortState& st = gPortStates[p];
    st.Module.answer = EquipmentAnswer::kAnswers;
    // Each port carries exactly one alarm point, so the ranges never overlap: port index 0 has
    // point 1, port index 998 has point 999.
    st.FirstAlarmPoint = static_cast<int16_t>(p + 1);
    st.AlarmPointCount = 1;
    // Every seventh port, from index 0, reports its input as "1". The flag loop over
    // gAlarmPointStates below uses the same stride.
    st.AlarmStates = p % 7 == 0 ? "1" : "0";
  }
  gAlarmPoints.clear();
  gWirelessMessages.clear();
  for (int i = 0; i < 999; ++i) {
    gAlarmPoints.push_back(DefaultAlarmPoint(static_cast<size_t>(i)));
    gWirelessMessages.push_back(DefaultWirelessTrigger(static_cast<size_t>(i), true));
  }
  CreatePendantStates();
  CreateAlarmPointStates();
  for (size_t i = 0; i < gPendantStates.size(); i += 5) {
    gPendantStates[i].AlarmActive = true;
    ClearPendantPanelFlags(static_cast<int>(i));
  }
  for (size_t i = 0; i < gAlarmPointStates.size(); i += 7) ClearAlarmPointPanelFlags(static_cast<int>(i));
  FillIndicators();
}

void BM_StatusPass(benchmark::State& state) {
  SimRuntime sim;
  setRuntime(&sim);
  PrepareTables();
  IndicatorBoard board;
  board.width = 30000;
  board.height = 20000;
  for (const IndicatorRecord& r : gIndicators) board.Add(BoardItemFor(r));
  // The targets are indexed once the board holds all its items, and outside the timed loop, so
  // only the passes are measured.
  board.IndexTargets();
  // Nothing is reset between iterations: each pass starts from the tables as the one before left
  // them.
  for (auto _ : state) {
    StatusPassCounts c = RunIndicatorStatusPass(board);
    benchmark::DoNotOptimize(c);
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_StatusPass)->Unit(benchmark::kMicrosecond);

// The window's pass under the program's runtime: the pass, the audio decision
// and the board's repaint.
void BM_StatusPassWindow(benchmark::State& state) {
  // The application object comes first, because Qt widgets cannot be created without one.
  test::OffscreenApp();
  QtRuntime rt;
  setRuntime(&rt);
  gProgramFolder = Folder();
  gDatabasePath = Folder() + "/data";
  // The settings are global to the process; starting from a default object keeps an earlier
  // benchmark's values out of this one.
  gSystemSettings = SystemSettings{};
  gSystemSettings.ControlPanelWidth = 28000;
  gSystemSettings.ControlPanelHeight = 15000;
  gSystemSettings.ControlPanelSplitterLastY = 11000;
  gSystemSettings.IndicatorLargeIcon = true;
  PrepareTables();
  // The records are packed back to back in table order, and the file is in place before Load() is
  // called.
  std::vector<uint8_t> bytes;
  for (const IndicatorRecord& r : gIndicators) {
    RecordBuffer b = r.ToBytes();
    bytes.insert(bytes.end(), b.bytes().begin(), b.bytes().end());
  }
  files::WriteFileAtomic(gDatabasePath + "/Global/Indicators.DBS", bytes.data(), bytes.size());
  auto* panel = new ZT_GEN_VisualControlPanel(nullptr);
  panel->Load();
  const bool repaint = state.range(0) != 0;
  for (auto _ : state) {
    panel->UpdateIndicatorStatus();
    // repaint() draws at once, whereas update() would only post a request that this loop, running
    // no event loop, would not see served.
    if (repaint) panel->boardView()->repaint();
  }
  panel->audio().Disarm();
  // The panel has no parent to free it, so it is deleted here, while the runtime it worked under
  // is still installed.
  delete panel;
  setRuntime(nullptr);
}
// Argument 1: the board is drawn again after each pass.
BENCHMARK(BM_StatusPassWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 1920 x 1080 JPEG with detail (a gradient and noise), written once.
std::string Picture() {
  static std::string path = [] {
    QImage img(1920, 1080, QImage::Format_RGB32);
    // The fixed seed gives the same noise, and so the same pixels, on every run.
    std::mt19937 rng(7);
    for (int y = 0; y < img.height(); ++y) {
      // Format_RGB32 stores 32 bits per pixel, which lets a scan line be written as QRgb values.
      // Pixel (960, 540) gets red 127, green 127 and a random blue.
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        line[x] = qRgb((x * 255) / 1920, (y * 255) / 1080, static_cast<int>(rng() % 256));
    }
    std::string p = Folder() + "/plan.jpg";
    img.save(QString::fromStdString(p), "JPG", 85);
    return p;
  }();
  return path;
}

// Argument 0: under the simulated runtime; 1: under the program's.
void BM_BoardLoad(benchmark::State& state) {
  test::OffscreenApp();
  SimRuntime sim;
  QtRuntime rt;
  // Both runtimes are constructed either way; the argument only selects which one is installed.
  if (state.range(0)) setRuntime(&rt);
  else setRuntime(&sim);
  gProgramFolder = Folder();
  gDatabasePath = Folder() + "/data";
  gSystemSettings = SystemSettings{};
  gSystemSettings.ControlPanelWidth = 28000;
  gSystemSettings.ControlPanelHeight = 15000;
  gSystemSettings.ControlPanelSplitterLastY = 11000;
  gSystemSettings.IndicatorLargeIcon = true;
  PrepareTables();
  std::vector<uint8_t> bytes;
  for (const IndicatorRecord& r : gIndicators) {
    RecordBuffer b = r.ToBytes();
    bytes.insert(bytes.end(), b.bytes().begin(), b.bytes().end());
  }
  files::WriteFileAtomic(gDatabasePath + "/Global/Indicators.DBS", bytes.data(), bytes.size());
  std::vector<uint8_t> images;
  // A record is written for every image slot, but only slot 0 is in use and points to the picture.
  for (int i = 0; i < kMaxImages; ++i) {
    ImageRecord r = DefaultImage(static_cast<size_t>(i));
    if (i == 0) {
      r.ImagePath = Picture();
      r.InUse = true;
      r.Active = "Y";
      r.Deleted = false;
    }
    RecordBuffer b = r.ToBytes();
    images.insert(images.end(), b.bytes().begin(), b.bytes().end());
  }
  files::WriteFileAtomic(gDatabasePath + "/Global/Images.DBS", images.data(), images.size());
  auto* panel = new ZT_GEN_VisualControlPanel(nullptr);
  panel->Load();
  // Load() has already run once, so the timing covers the background, the rebuilding of the board
  // and one drawing.
  for (auto _ : state) {
    panel->ShowBackgroundImage();
    panel->LoadIndicatorBoard();
    panel->boardView()->repaint();
  }
  // Read after the loop, this reports how many items the last load left on the board.
  state.counters["items"] = static_cast<double>(panel->board().items.size());
  panel->audio().Disarm();
  delete panel;
  setRuntime(nullptr);
}
BENCHMARK(BM_BoardLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace panel_bench
}  // namespace orv

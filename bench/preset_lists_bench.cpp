// The preset and schedule windows on the offscreen platform, under the
// program's runtime and the simulated one: a weekday of 500 events shown,
// the alpha-by-phone list filled at 999 messages, a copy of one message onto
// 2..999 with the refill, a copy of one weekday onto another, and one save
// through the event editor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTreeWidget>
#include <cstdlib>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "presets/schedules.h"
#include "presets/ui/preset_message_windows.h"
#include "presets/ui/schedule_windows.h"
#include "records/copy_range.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace preset_lists_bench {
namespace {

using namespace orv;

// A data folder with the message files at 999 slots and a schedule, once
// per process.
void Prepare() {
  static std::string data = [] {
    std::string root = test::NewProgramFolder("presets-bench", {"System"});
    files::WriteFileAtomic(root + "/data/Devices.DBS", "");
    return root + "/data";
  }();
  gDatabasePath = data;
  gMaxAlphaPhoneMessages = 999;
  gMaxDukaneMessages = 999;
  gSystemSettings.ScheduledEventsFile = data + "/System/PPM_Events.DBS";
  LoadAlphaPhoneDatabase();
  LoadDukaneDatabase();
  LoadScheduledEventDatabase();
}

// Showing one weekday: 500 rows built, sorted, the first selected.
template <class Rt>
void BM_ScheduleShowWeekday(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  auto* w = new ZT_PPM_MessagesScheduledEvents(nullptr);
  int day = 0;
  for (auto _ : state) {
    {
      const QSignalBlocker quiet(w->weekDay());
      w->weekDay()->setCurrentIndex(day);
    }
    w->ShowWeekdayEvents();
    day = (day + 1) % 7;
    benchmark::DoNotOptimize(w->list()->topLevelItemCount());
  }
  delete w;
  setRuntime(nullptr);
}
BENCHMARK(BM_ScheduleShowWeekday<QtRuntime>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScheduleShowWeekday<SimRuntime>)->Unit(benchmark::kMillisecond);

// The same with the window on screen, up to the list painted.
void BM_ScheduleShowWeekdayPainted(benchmark::State& state) {
  test::OffscreenApp();
  QtRuntime rt;
  setRuntime(&rt);
  Prepare();
  auto* w = new ZT_PPM_MessagesScheduledEvents(nullptr);
  w->show();
  QApplication::processEvents();
  int day = 0;
  for (auto _ : state) {
    {
      const QSignalBlocker quiet(w->weekDay());
      w->weekDay()->setCurrentIndex(day);
    }
    w->ShowWeekdayEvents();
    w->list()->viewport()->repaint();
    QApplication::processEvents();
    day = (day + 1) % 7;
  }
  delete w;
  setRuntime(nullptr);
}
BENCHMARK(BM_ScheduleShowWeekdayPainted)->Unit(benchmark::kMillisecond);

// The whole schedule window opening (file loaded, today's 500 rows).
template <class Rt>
void BM_ScheduleWindowOpen(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  for (auto _ : state) {
    auto* w = new ZT_PPM_MessagesScheduledEvents(nullptr);
    benchmark::DoNotOptimize(w->list()->topLevelItemCount());
    delete w;
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_ScheduleWindowOpen<QtRuntime>)->Unit(benchmark::kMillisecond);

// The preset list at 999 messages: the file read and every row shown.
template <class Rt>
void BM_PresetListFill999(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  for (auto _ : state) {
    PresetMessageList* list = NewAlphaPhoneMessageList(nullptr);
    benchmark::DoNotOptimize(list->list()->topLevelItemCount());
    delete list;
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_PresetListFill999<QtRuntime>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetListFill999<SimRuntime>)->Unit(benchmark::kMillisecond);

// Message 1 copied onto 2..999 and the list filled again from the file. Under
// the program's runtime the question is not asked (it would wait for a
// click): the copy and the refill alone.
template <class Rt>
void BM_AlphaCopyToRange999(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  PresetMessageList* list = NewAlphaPhoneMessageList(nullptr);
  if constexpr (std::is_same_v<Rt, SimRuntime>) rt.onMessage = [](const MessageRequest&) { return kMsgYes; };
  for (auto _ : state) {
    if constexpr (std::is_same_v<Rt, SimRuntime>) {
      list->list()->setCurrentItem(list->list()->topLevelItem(0));
      list->fromBox()->setText("002");
      list->toBox()->setText("999");
      list->Copy();
    } else {
      CopyMessageToRange(WriteScope::Server(), 4, 1, 2, 999, true, false);
      list->Fill();
    }
  }
  delete list;
  setRuntime(nullptr);
}
BENCHMARK(BM_AlphaCopyToRange999<QtRuntime>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaCopyToRange999<SimRuntime>)->Unit(benchmark::kMillisecond);

// One weekday copied onto another: the block written in one write.
template <class Rt>
void BM_CopyWeekday(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  for (auto _ : state) benchmark::DoNotOptimize(CopyWeekdayEvents(WriteScope::Server(), 1, 2));
  setRuntime(nullptr);
}
BENCHMARK(BM_CopyWeekday<QtRuntime>)->Unit(benchmark::kMicrosecond);

// One event saved through the editor (the checks pass without a question).
template <class Rt>
void BM_ScheduleEventSave(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  auto* w = new ZT_PPM_MessagesScheduledEvents(nullptr);
  w->list()->setCurrentItem(w->list()->topLevelItem(4));
  int minute = 0;
  for (auto _ : state) {
    w->mMode = 2;
    auto* d = new ZT_PPM_MessagesScheduledEventsAdd(w);
    d->deviceBox()->setText("0000");
    d->timeBox()->setTime(QTime(8, minute = (minute + 1) % 60));
    d->Save();
    delete d;
  }
  delete w;
  setRuntime(nullptr);
}
BENCHMARK(BM_ScheduleEventSave<QtRuntime>)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace preset_lists_bench

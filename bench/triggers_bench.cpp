// The trigger windows on the offscreen platform, under the program's runtime
// and the simulated one: the wireless list filled at 999 slots, a copy of one
// alarm point to 2..999 with the refill, and one save of a wireless trigger
// (record written, table and row updated).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstdlib>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "protocols/trigger_state.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "triggers/ui/trigger_windows.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace triggers_bench {
namespace {

using namespace orv;

// A data folder with the trigger files at 999 slots, once per process.
void Prepare() {
  static std::string data = [] {
    return test::NewProgramFolder("triggers-bench", {"System"}) + "/data";
  }();
  gDatabasePath = data;
  gMaxWirelessMessages = 999;
  gMaxAlarmPoints = 999;
  gPendantStates.assign(999, PendantState{});
  gAlarmPointStates.assign(999, AlarmPointState{});
  LoadWirelessDatabase();
  LoadAlarmPointDatabase();
}

template <class Rt>
void BM_WirelessListFill999(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  for (auto _ : state) {
    TriggerListWindow* list = NewWirelessList(nullptr);
    benchmark::DoNotOptimize(list->list()->topLevelItemCount());
    delete list;
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_WirelessListFill999<QtRuntime>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WirelessListFill999<SimRuntime>)->Unit(benchmark::kMillisecond);

// Copy of point 1 onto 2..999 with the device counted up, and the refill.
template <class Rt>
void BM_AlarmCopyToRange999(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  if constexpr (std::is_same_v<Rt, SimRuntime>) rt.onMessage = [](const MessageRequest&) { return kMsgYes; };
  TriggerListWindow* list = NewAlarmPointList(nullptr);
  for (auto _ : state) {
    list->list()->setCurrentItem(list->list()->topLevelItem(0));
    list->fromBox()->setText("002");
    list->toBox()->setText("999");
    list->Copy();
  }
  delete list;
  setRuntime(nullptr);
}
BENCHMARK(BM_AlarmCopyToRange999<SimRuntime>)->Unit(benchmark::kMillisecond);

// One save of a wireless trigger through its dialog (the checks pass).
template <class Rt>
void BM_WirelessSave(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  if constexpr (std::is_same_v<Rt, SimRuntime>) rt.onMessage = [](const MessageRequest&) { return kMsgYes; };
  TriggerListWindow* list = NewWirelessList(nullptr);
  list->list()->setCurrentItem(list->list()->topLevelItem(5));
  long code = 1;
  for (auto _ : state) {
    list->mMode = 2;
    auto* d = new ZT_PPM_MessagesWirelessAdd(list);
    d->findChild<QLineEdit*>("txtDeviceCode")->setText(QString::number(code++));
    d->findChild<QLineEdit*>("txtUserID")->setText("0000");
    d->Save();
    delete d;
  }
  delete list;
  setRuntime(nullptr);
}
BENCHMARK(BM_WirelessSave<SimRuntime>)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace triggers_bench

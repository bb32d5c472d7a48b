// The voice messages window on the offscreen platform, under the program's
// runtime and the simulated one: the list filled at 999 messages, and one save
// of a message's description (record written, table and row updated).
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
#include "presets/ui/voice_message_windows.h"
#include "records/loaders.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace voice_bench {
namespace {

using namespace orv;

// A data folder with the voice message file at 999 slots, once per process.
void Prepare() {
  static std::string data = [] {
    return test::NewProgramFolder("voice-bench", {"System", "MsgVoice"}) + "/data";
  }();
  gDatabasePath = data;
  gMaxVoiceMessages = 999;
  LoadVoiceMessageDatabase();
}

template <class Rt>
void BM_VoiceListFill999(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  for (auto _ : state) {
    auto* list = new ZT_PPM_MessagesVoice(nullptr);
    benchmark::DoNotOptimize(list->list()->topLevelItemCount());
    delete list;
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_VoiceListFill999<QtRuntime>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceListFill999<SimRuntime>)->Unit(benchmark::kMillisecond);

// One save through the dialog: the record written, then the table and the
// row, and the list sorted again.
template <class Rt>
void BM_VoiceSave(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  auto* list = new ZT_PPM_MessagesVoice(nullptr);
  list->list()->setCurrentItem(list->list()->topLevelItem(500));
  long k = 0;
  for (auto _ : state) {
    list->mMode = 2;
    auto* d = new PresetMessageDialog(list);
    d->lineBox()->setText(QString("Message %1").arg(++k));
    d->Save();
    delete d;
  }
  delete list;
  setRuntime(nullptr);
}
BENCHMARK(BM_VoiceSave<QtRuntime>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoiceSave<SimRuntime>)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace voice_bench

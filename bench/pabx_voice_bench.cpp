// One pass of the telephone voice output, as the 500 ms queue timer makes it:
// every dial-out line idle over an empty queue folder (each line looks at the
// folder), and every line waiting for the outcome of its call.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "outputs/pabx_voice.h"
#include "records/tables.h"
#include "support/temp_folder.h"

namespace pabx_voice_bench {
namespace {

using namespace orv;

class Lines {
 public:
  explicit Lines(int count) {
    root_ = test::NewTempFolder("bench");
    files::MakeDirs(root_ + "/data/MsgQueue/PABXOut");
    gProgramFolder = root_;
    gDatabasePath = root_ + "/data";
    gSystemSettings = SystemSettings{};
    gSystemSettings.DialoutRings = 6;
    gSystemSettings.DialoutRetry = 3;
    gSystemSettings.DialoutRetryDelay = 30;
    setRuntime(&sim_);
    gMaxPABXLines = count;
    gPABXLines.assign(static_cast<size_t>(count), PabxLineRecord{});
    for (auto& l : gPABXLines) l.LineType = "2";
    CreatePABXLineStates();
  }
  ~Lines() {
    ResetPABXVoiceOutput();
    gPABXLines.clear();
    setRuntime(nullptr);
    std::filesystem::remove_all(root_);
  }

 private:
  SimRuntime sim_;
  std::string root_;
};

void BM_PABXPassIdle(benchmark::State& state) {
  Lines lines(static_cast<int>(state.range(0)));
  for (auto _ : state) ProcessPABXVoiceOutput();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PABXPassIdle)->Arg(8)->Arg(99);

void BM_PABXPassWaiting(benchmark::State& state) {
  Lines lines(static_cast<int>(state.range(0)));
  for (size_t i = 0; i < gPABXLineStates.size(); ++i) {
    gPABXLineStates[i].State = 4;
    gPABXLineStates[i].LineStatus = 1;
    gPABXLineStates[i].LinkedLine = static_cast<int16_t>(i);
  }
  for (auto _ : state) ProcessPABXVoiceOutput();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PABXPassWaiting)->Arg(8)->Arg(99);

}  // namespace
}  // namespace pabx_voice_bench

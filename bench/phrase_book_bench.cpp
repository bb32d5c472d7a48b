// The phrase book at its largest (32767 phrases of 100 bytes, 3.2 MB), under
// the program's runtime and the simulated one: one delete (the copy into
// "Messages.TMP" under the whole-file lock, the backup link and the rename)
// and the picker's load (the file read and the list filled, offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "presets/phrase_book.h"
#include "presets/ui/phrase_book_windows.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace phrase_book_bench {
namespace {

using namespace orv;

// The full book's bytes, built once.
const std::string& FullBook() {
  static const std::string book = [] {
    std::string out;
    out.reserve(size_t(kMaxPhrases) * kPhraseLength);
    for (int i = 1; i <= kMaxPhrases; ++i) {
      std::string r = "Phrase number " + std::to_string(i) + " for the operators";
      r.resize(kPhraseLength, ' ');
      out += r;
    }
    return out;
  }();
  return book;
}

// A data folder of its own, once per process.
void Prepare() {
  static const std::string data = [] {
    std::string root = test::NewTempFolder("phrase-bench");
    files::MakeDirs(root + "/data");
    return root + "/data";
  }();
  gDatabasePath = data;
  files::WriteFileAtomic(PhraseBookPath(), FullBook());
}

// One delete from the middle of a full book; the book is restored to its full
// size outside the timing.
template <class Rt>
void BM_PhraseDeleteFullBook(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  for (auto _ : state) {
    if (!DeletePhrase(WriteScope::Server(), kMaxPhrases / 2)) state.SkipWithError("delete failed");
    state.PauseTiming();
    files::WriteFileAtomic(PhraseBookPath(), FullBook());
    state.ResumeTiming();
  }
  setRuntime(nullptr);
}
BENCHMARK_TEMPLATE(BM_PhraseDeleteFullBook, QtRuntime)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PhraseDeleteFullBook, SimRuntime)->Unit(benchmark::kMillisecond);

// The picker opened over a full book: the file read and 32767 rows listed.
template <class Rt>
void BM_PickerLoadFullBook(benchmark::State& state) {
  test::OffscreenApp();
  Rt rt;
  setRuntime(&rt);
  Prepare();
  QWidget opener;
  for (auto _ : state) {
    auto* picker = new ZT_GEN_PreProgTextSelect(&opener, [](const std::string&) {}, [] {});
    benchmark::DoNotOptimize(picker->list()->count());
    state.PauseTiming();
    delete picker;
    state.ResumeTiming();
  }
  setRuntime(nullptr);
}
BENCHMARK_TEMPLATE(BM_PickerLoadFullBook, QtRuntime)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PickerLoadFullBook, SimRuntime)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace phrase_book_bench

// The 50 ms tick over full tables: 999 serial ports, 99 telephone lines and
// the four PC-card slots, advanced through the timer hooks as the subsystems
// set them. The tick runs 20 times a second, so it must stay far below 1 ms.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/globals.h"
#include "core/timers.h"

namespace tick_bench {
namespace {

struct Tables {
  std::array<int16_t, 4> cards{};
  std::vector<int16_t> ports;
  std::vector<int16_t> lines;
};

void InstallHooks(Tables& t) {
  orv::TimerHooks& h = orv::timerHooks();
  h.advanceCardTicks = [&t] {
    for (auto& c : t.cards) orv::AdvanceTick16(c);
  };
  h.advancePortTicks = [&t] {
    for (auto& p : t.ports) orv::AdvanceTick16(p);
  };
  h.advancePABXLineTicks = [&t] {
    for (auto& l : t.lines) orv::AdvanceTick16(l);
  };
}

void BM_TickTimerProc(benchmark::State& state) {
  Tables t;
  t.ports.assign(static_cast<size_t>(state.range(0)), 0);
  t.lines.assign(static_cast<size_t>(state.range(1)), 0);
  // Start near the wrap so the 32767 -> 1 step is part of the run.
  for (size_t i = 0; i < t.ports.size(); ++i) t.ports[i] = static_cast<int16_t>(32700 + i % 60);
  InstallHooks(t);
  orv::gTickCount = 2147483000;
  for (auto _ : state) {
    orv::TickTimerProc();
    benchmark::DoNotOptimize(t.ports.data());
    benchmark::DoNotOptimize(orv::gTickCount);
    benchmark::ClobberMemory();
  }
  orv::timerHooks() = orv::TimerHooks{};
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.ports.size() + t.lines.size() + 4));
}
// Full capacities, then the installation defaults (16 ports, 8 lines).
BENCHMARK(BM_TickTimerProc)->Args({999, 99})->Args({16, 8})->Args({0, 0});

}  // namespace
}  // namespace tick_bench

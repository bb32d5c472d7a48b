// The distributor driven as the main window's queue timer drives it: a pass
// every 50 ms on the simulated clock, until it holds no inbox file and no
// copy's pause runs (each copy written is followed by its pause of 20 ticks,
// a step of later passes).
#pragma once

#include <chrono>

#include "core/sim_runtime.h"
#include "queue/distributor.h"

namespace orv::test {

inline void DistributeAll(SimRuntime& sim) {
  DistributeQueue();
  while (DistributorHoldsFile()) {
    sim.advance(std::chrono::milliseconds(50));
    DistributeQueue();
  }
}

}  // namespace orv::test

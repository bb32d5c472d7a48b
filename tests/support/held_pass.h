// Two waiting timers on one runtime, as the main window's queue timer and the
// hot-standby supervision: a long pass made of pieces that ends at the next
// piece once Runtime::waitingPassHeld says another waiting pass is held, and
// a short pass that falls due now and then. Used with both runtimes.
#pragma once

#include <chrono>

#include "core/runtime.h"

namespace orv::test {

struct HeldPassRig {
  int longPasses = 0;
  int longPassesCut = 0;      // ended early because a pass was held
  int longPassesWhole = 0;    // ran their full length
  int shortPasses = 0;
  int shortInsideLong = 0;    // a short pass that started inside a long one
  int longBeforeHeldRan = 0;  // a long pass that started while a cut one's held pass still waited
  bool inLong = false;
  bool heldWaits = false;     // a long pass was cut and the held pass has not run yet
  Runtime::TimerId longTimer = 0, shortTimer = 0;

  // The long pass: pieces of pieceMs, passMs in all; the short pass every shortMs.
  void Start(Runtime& rt, int passMs, int pieceMs, int shortMs) {
    longTimer = rt.startTimer(20, [this, &rt, passMs, pieceMs] {
      if (heldWaits) ++longBeforeHeldRan;
      ++longPasses;
      inLong = true;
      const auto end = rt.steadyNow() + std::chrono::milliseconds(passMs);
      bool cut = false;
      while (rt.steadyNow() < end) {
        const auto pieceEnd = rt.steadyNow() + std::chrono::milliseconds(pieceMs);
        while (rt.steadyNow() < pieceEnd) rt.waitEvents(5);
        if (rt.waitingPassHeld()) {
          cut = true;
          break;
        }
      }
      inLong = false;
      ++(cut ? longPassesCut : longPassesWhole);
      heldWaits = cut;
    }, TimerPass::kWaits);
    shortTimer = rt.startTimer(shortMs, [this] {
      if (inLong) ++shortInsideLong;
      heldWaits = false;
      ++shortPasses;
    }, TimerPass::kWaits);
  }
  void Stop(Runtime& rt) {
    rt.stopTimer(longTimer);
    rt.stopTimer(shortTimer);
  }
};

}  // namespace orv::test

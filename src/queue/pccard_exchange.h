// An exchange with a PC card is a step machine (core/steps.h): the register
// protocol's waits counted in 50 ms ticks (a pause, a status flag awaited up
// to a limit) suspend the exchange, and the queue timer's next tick resumes
// it once its wait has ended. So a card's pacing never holds the pass that
// serves it, and the four cards, the distributor and the outputs go on while
// a page is handed over.
//
// The 1 and 2 ms pauses between register writes and the polls of the byte
// handshake stay inside a step: they last a few milliseconds at most.
#pragma once

#include "core/steps.h"

namespace orv::pccard {

template <typename T = bool>
using Exchange = Steps<T>;
using orv::RunToEnd;
using Ticks = orv::Ticks;

// Whether one of the bits of mask is set on the status port of the card at
// base.
bool StatusFlagSet(int base, int mask);
// Waits until one of the bits of mask is set on the status port of the card
// at base, or ticks have passed; `co_await StatusFlag(...)` is true when it
// was set.
inline Until StatusFlag(int base, int mask, long ticks) {
  return Until{[](long long b, long long m) { return StatusFlagSet(static_cast<int>(b), static_cast<int>(m)); }, base,
               mask, ticks};
}

}  // namespace orv::pccard

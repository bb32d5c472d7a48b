// A 50 ms counter that a tick does not have to visit.
#pragma once

#include <cstdint>

namespace orv {

// It holds the value it was given and the reading of a shared count of ticks
// at that moment, and reads as that value advanced by the ticks since
// (`AdvancedBy` says how the counter runs past its top). A tick then costs one
// increment of the shared count instead of a pass over every counter.
template <class Int, const uint64_t& Ticks, Int (*AdvancedBy)(Int value, uint64_t ticks)>
class TickCounter {
 public:
  TickCounter() = default;
  TickCounter(Int v) : base_(v), since_(Ticks) {}  // NOLINT: used as the number it holds
  TickCounter& operator=(Int v) {
    base_ = v;
    since_ = Ticks;
    return *this;
  }
  operator Int() const { return AdvancedBy(base_, Ticks - since_); }  // NOLINT: read as the number it holds

 private:
  Int base_ = 0;
  uint64_t since_ = Ticks;
};

}  // namespace orv

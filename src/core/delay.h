// A wait counted in 50 ms ticks of gTickCount. It never blocks or reads a
// clock: the waiting loop pumps messages, which keeps the tick timer running.
#pragma once

#include <cstdint>

namespace orv {

class clsDelay {
 public:
  void InitDelay(long NoOf50msCycles);
  // Ticks since InitDelay (also stored as the value).
  long CurrentValue();
  void SetCurrentValue(long v);
  bool DelayExpired();
  void SetDelayExpired(bool v) { expired_ = v; }

 private:
  double start_ = 0;
  double end_ = 0;
  bool expired_ = false;
  long current_ = 0;
};

}  // namespace orv

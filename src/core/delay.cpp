#include "core/delay.h"

#include "core/globals.h"
#include "core/vb.h"

namespace orv {

void clsDelay::InitDelay(long NoOf50msCycles) {
  expired_ = false;
  start_ = gTickCount;
  end_ = start_ + NoOf50msCycles;
}

long clsDelay::CurrentValue() {
  current_ = vb::CLng(gTickCount - start_);
  return current_;
}

void clsDelay::SetCurrentValue(long v) { current_ = vb::CLng(v + start_); }

bool clsDelay::DelayExpired() {
  // The counter has wrapped since InitDelay: end is brought down so that
  // every wait still ends.
  if (start_ > gTickCount) end_ -= start_;
  if (gTickCount > end_) expired_ = true;
  return expired_;
}

}  // namespace orv

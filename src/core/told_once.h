// A condition that is told (logged, shown) once while it stands, not at every
// pass that finds it still there: a full disk, a device file that cannot be
// read, folders that cannot be listed. It is told again when what it says
// changes, or once it has cleared and come back.
#pragma once

#include <string>

namespace orv {

class ToldOnce {
 public:
  // True when what is to be told now: the first time, and whenever what
  // differs from what was told last. Calls with the same text are quiet
  // until Clear.
  bool Tell(const std::string& what = {}) {
    if (told_ && what == last_) return false;
    told_ = true;
    last_ = what;
    return true;
  }
  // Told, and not cleared since.
  bool told() const { return told_; }
  // The condition has ended: the next Tell tells again.
  void Clear() {
    told_ = false;
    last_.clear();
  }

 private:
  bool told_ = false;
  std::string last_;
};

}  // namespace orv

// The notices told for the top of the loop (Runtime::showNoticeLater), as
// both runtimes keep them while a message stands or a pass runs.
#pragma once

#include <cstddef>
#include <deque>

#include "core/runtime.h"

namespace orv {

// A notice told again while the same one waits (a fault met at each pass) is
// not queued again: the one waiting counts it, and says how many times it was
// told when it shows. At most kBound notices wait; one told past that is
// written in the error log at once (so that no fault is lost unseen) and
// counted in one notice that waits after them and says how many more were
// told and that the log has them. The first notices told are kept: they are
// usually the cause of what comes after. A critical notice is never only
// logged: past the bound it takes the place of the last plain notice that
// waits, which is logged and counted instead (where all that wait are
// critical, it waits after them).
class NoticeQueue {
 public:
  static constexpr size_t kBound = 20;

  void tell(const MessageRequest& request);
  bool empty() const { return waiting_.empty(); }
  // The notices and counts of those past the bound that wait.
  size_t size() const { return waiting_.size(); }
  // Takes the first that waits, worded as it shows. Not empty.
  MessageRequest take();

 private:
  struct Waiting {
    MessageRequest request;
    long told = 1;
    // A count of notices past the bound (request holds the first of them).
    bool pastBound = false;
  };
  // A notice told past the bound (told times): logged, and counted in the
  // notice that waits last.
  void PastBound(const MessageRequest& request, long told);
  std::deque<Waiting> waiting_;
};

}  // namespace orv

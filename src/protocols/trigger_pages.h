// Pages of the triggers queued as one group: a pass over the alarm points or
// the pendants, a wireless event, a receiver line or a data-stream line that
// several triggers answer queues all its pages together.
#pragma once

#include <functional>
#include <string>

#include "queue/queue_message.h"

namespace orv {

// While one lives (they nest), the pages queued through QueueTriggerPage are
// collected, and when the outermost ends they are written as one group
// (QueueAlerts): a pass or an event that queues several pages costs one flush
// of the disk, not one per page, and no page is in the queue under its name
// before its bytes are on disk. Each page's result is then acted on in the
// order the pages were queued.
class TriggerPageGroup {
 public:
  TriggerPageGroup();
  ~TriggerPageGroup();
  TriggerPageGroup(const TriggerPageGroup&) = delete;
  TriggerPageGroup& operator=(const TriggerPageGroup&) = delete;
};

// Queues the page, at once or with the open group. A page the queue refuses is
// logged under tag with outcome (what the trigger does about it); settle, when
// given, then learns the page's outcome. A settle step that fails is logged
// under tag.
void QueueTriggerPage(QueueMessage message, std::string tag, std::string outcome,
                      std::function<void(QueueOutcome)> settle = {});

}  // namespace orv

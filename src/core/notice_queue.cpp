#include "core/notice_queue.h"

#include <string>

#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"

namespace orv {

void NoticeQueue::tell(const MessageRequest& request) {
  for (Waiting& w : waiting_) {
    if (!w.pastBound && w.request == request) {
      ++w.told;
      return;
    }
  }
  if (waiting_.size() < kBound) {
    waiting_.push_back(Waiting{request});
    return;
  }
  const std::string caption = vb::Trim(request.caption);
  LogError("Notice not shown, " + std::to_string(kBound) + " others wait: " + (caption.empty() ? "" : caption + ": ") +
               request.prompt,
           "Notices", false);
  if (waiting_.back().pastBound) {
    Waiting& more = waiting_.back();
    ++more.told;
    // The count shows as critical when any notice it holds is.
    if (request.icon == kIconCritical) more.request.icon = kIconCritical;
    return;
  }
  Waiting more{request, 1, true};
  if (more.request.icon != kIconCritical) more.request.icon = kIconExclamation;
  waiting_.push_back(std::move(more));
}

MessageRequest NoticeQueue::take() {
  Waiting w = std::move(waiting_.front());
  waiting_.pop_front();
  if (w.pastBound) {
    MessageRequest more;
    more.icon = w.request.icon;
    more.prompt = std::to_string(w.told) + (w.told == 1 ? " more notice was" : " more notices were") +
                  " told while " + std::to_string(kBound) +
                  " others waited to be shown. They are not shown; each is written in the error log.";
    return more;
  }
  if (w.told > 1)
    w.request.prompt += "\n\n(This notice was told " + std::to_string(w.told) + " times while it waited.)";
  return w.request;
}

}  // namespace orv

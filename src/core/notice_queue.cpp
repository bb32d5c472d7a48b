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
  const size_t kept = waiting_.size() - (!waiting_.empty() && waiting_.back().pastBound ? 1 : 0);
  if (kept < kBound) {
    waiting_.insert(waiting_.begin() + static_cast<long>(kept), Waiting{request});
    return;
  }
  if (request.icon == kIconCritical) {
    // A critical notice is always shown: it takes the place of the last
    // plain notice that waits (the first are kept, they are usually the
    // cause of what follows), which is counted past the bound instead; where
    // every one that waits is critical, it waits after them.
    auto plain = waiting_.begin() + static_cast<long>(kept);
    while (plain != waiting_.begin() && (plain - 1)->request.icon == kIconCritical) --plain;
    if (plain == waiting_.begin()) {
      waiting_.insert(waiting_.begin() + static_cast<long>(kept), Waiting{request});
      return;
    }
    --plain;
    const Waiting displaced = std::move(*plain);
    waiting_.erase(plain);
    waiting_.insert(waiting_.begin() + static_cast<long>(kept) - 1, Waiting{request});
    PastBound(displaced.request, displaced.told);
    return;
  }
  PastBound(request, 1);
}

void NoticeQueue::PastBound(const MessageRequest& request, long told) {
  const std::string caption = vb::Trim(request.caption);
  LogError("Notice not shown, " + std::to_string(kBound) + " others wait: " + (caption.empty() ? "" : caption + ": ") +
               request.prompt + (told > 1 ? " (told " + std::to_string(told) + " times)" : ""),
           "Notices", false);
  if (!waiting_.empty() && waiting_.back().pastBound) {
    waiting_.back().told += told;
    return;
  }
  Waiting more{request, told, true};
  more.request.icon = kIconExclamation;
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

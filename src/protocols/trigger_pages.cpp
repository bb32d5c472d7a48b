/*
 * Holds pages back in one shared list while the group counter is above zero and hands them to the
 * queue in a single call when it returns to zero. With no group open, a page goes straight to the
 * queue. Either way it ends in the same settling step.
 */
#include "protocols/trigger_pages.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/vb.h"

namespace orv {

namespace {

struct PendingTriggerPage {
  QueueMessage message;
  std::string tag;
  std::string outcome;
  std::function<void(QueueOutcome)> settle;
};

// The open groups and the pages they hold, in the order queued.
int gOpenTriggerPageGroups = 0;
std::vector<PendingTriggerPage> gPendingTriggerPages;

void SettleTriggerPage(const PendingTriggerPage& p, QueueOutcome outcome) {
  LogQueueRefusal(p.message, outcome, p.tag, p.outcome);
  // Each settle step runs in its own LoggedStep, so one that fails does not keep the pages after
  // it from learning their outcome.
  if (p.settle) LoggedStep(p.tag, [&] { p.settle(outcome); });
}

}  // namespace

TriggerPageGroup::TriggerPageGroup() { ++gOpenTriggerPageGroups; }

TriggerPageGroup::~TriggerPageGroup() {
  if (--gOpenTriggerPageGroups > 0) return;
  // The shared list is emptied before anything is settled: a settle step that queues another page
  // then cannot grow the list being walked here.
  std::vector<PendingTriggerPage> pages;
  pages.swap(gPendingTriggerPages);
  if (pages.empty()) return;
  LoggedStep(pages.front().tag, [&] {
    std::vector<QueueMessage> messages;
    messages.reserve(pages.size());
    for (PendingTriggerPage& p : pages) messages.push_back(std::move(p.message));
    const std::vector<QueueOutcome> queued = QueueAlerts(messages);
    // The messages go back into their pages because settling logs a refusal from p.message.
    for (size_t k = 0; k < pages.size(); ++k) pages[k].message = std::move(messages[k]);
    for (size_t k = 0; k < pages.size(); ++k) SettleTriggerPage(pages[k], queued[k]);
  });
}

void QueueTriggerPage(QueueMessage message, std::string tag, std::string outcome,
                      std::function<void(QueueOutcome)> settle) {
  PendingTriggerPage p{std::move(message), std::move(tag), std::move(outcome), std::move(settle)};
  if (gOpenTriggerPageGroups > 0) {
    gPendingTriggerPages.push_back(std::move(p));
    return;
  }
  SettleTriggerPage(p, QueueAlert(p.message));
}

}  // namespace orv

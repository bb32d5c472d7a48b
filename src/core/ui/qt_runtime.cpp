#include "core/ui/qt_runtime.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/ui/message_dialog.h"
#include "core/vb.h"

namespace orv {

QtRuntime::QtRuntime() = default;

QtRuntime::~QtRuntime() {
  for (auto& [id, t] : timers_) delete t;
}

Runtime::TimerId QtRuntime::startTimer(int intervalMs, std::function<void()> callback) {
  TimerId id = nextId_++;
  auto* t = new QTimer(this);
  t->setTimerType(Qt::PreciseTimer);
  t->setInterval(std::max(intervalMs, 1));
  connect(t, &QTimer::timeout, this, [cb = std::move(callback)] {
    // A timer handler never stops the program; the procedures behind the
    // timers trap their own errors, this catches what slips through.
    try {
      cb();
    } catch (const vb::VbException& e) {
      LogError(e.error, "Timer");
    } catch (const std::exception& e) {
      LogError(std::string("Err #:5 - ") + e.what(), "Timer");
    }
  });
  timers_[id] = t;
  t->start();
  return id;
}

void QtRuntime::stopTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  // The timer may be stopped from inside its own callback.
  it->second->deleteLater();
  timers_.erase(it);
}

void QtRuntime::pumpEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // A wait loop pumps back to back; a short rest between such pumps keeps
  // it from taking a whole processor while it waits for the next tick.
  auto t = std::chrono::steady_clock::now();
  if (t - lastPump_ < std::chrono::milliseconds(1)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  lastPump_ = std::chrono::steady_clock::now();
}

void QtRuntime::sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int QtRuntime::showMessage(const MessageRequest& request) {
  if (echoMessages_ && !MessageDialogOpen()) {
    std::string caption = vb::Trim(request.caption).empty() ? gProductName + " - System Message" : request.caption;
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), request.prompt.c_str());
    std::fflush(stderr);
    // Nobody can press Ok on a machine without a screen: a notice with Ok as
    // its only answer is taken as read once it is echoed, so that it never
    // holds up the server (a second copy, for one, ends at once).
    bool okOnly = request.buttons < 1 || request.buttons > 4;
    if (okOnly && !request.timeOutOn) {
      // As if Ok were pressed at once: the option box counts as it was shown.
      gMessageOptionValue = !vb::Trim(request.optionText).empty() && request.optionValue;
      return kMsgOk;
    }
  }
  return ShowMessageDialog(request);
}

}  // namespace orv

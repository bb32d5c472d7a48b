#include "core/ui/qt_runtime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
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
  for (auto& [id, w] : watches_) {
    delete w.read;
    delete w.write;
  }
}

Runtime::TimerId QtRuntime::startTimer(int intervalMs, std::function<void()> callback) {
  TimerId id = nextId_++;
  auto* t = new QTimer(this);
  // Timers of 20 ms and more may be moved by up to 5% so that the timers of
  // one period wake the process together: a tick counter does not notice,
  // an idle server wakes far less often.
  t->setTimerType(intervalMs >= 20 ? Qt::CoarseTimer : Qt::PreciseTimer);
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

void QtRuntime::pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtRuntime::waitEvents(int maxMs) {
  if (maxMs <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // The loop sleeps until an event comes; this timer is the event that
  // comes at the latest, after maxMs.
  QTimer bound;
  bound.setSingleShot(true);
  bound.setTimerType(Qt::PreciseTimer);
  bound.start(maxMs);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

Runtime::WatchId QtRuntime::watchFd(int fd, int events, std::function<void(int)> callback) {
  WatchId id = nextWatch_++;
  Watch w;
  auto cb = std::make_shared<std::function<void(int)>>(std::move(callback));
  auto make = [&](QSocketNotifier::Type type, int ready) {
    auto* n = new QSocketNotifier(static_cast<qintptr>(fd), type, this);
    connect(n, &QSocketNotifier::activated, this, [this, id, cb, ready] {
      // The watch may have gone while this activation waited in the queue.
      if (watches_.count(id) == 0) return;
      try {
        (*cb)(ready);
      } catch (const vb::VbException& e) {
        LogError(e.error, "Descriptor");
      } catch (const std::exception& e) {
        LogError(std::string("Err #:5 - ") + e.what(), "Descriptor");
      }
    });
    return n;
  };
  if (events & kFdReadable) w.read = make(QSocketNotifier::Read, kFdReadable);
  if (events & kFdWritable) w.write = make(QSocketNotifier::Write, kFdWritable);
  watches_[id] = w;
  return id;
}

void QtRuntime::unwatchFd(WatchId id) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  // The watch may be removed from inside its own callback.
  for (QSocketNotifier* n : {it->second.read, it->second.write}) {
    if (!n) continue;
    n->setEnabled(false);
    n->deleteLater();
  }
  watches_.erase(it);
}

void QtRuntime::post(std::function<void()> callback) {
  QMetaObject::invokeMethod(
      this,
      [cb = std::move(callback)] {
        try {
          cb();
        } catch (const vb::VbException& e) {
          LogError(e.error, "Posted");
        } catch (const std::exception& e) {
          LogError(std::string("Err #:5 - ") + e.what(), "Posted");
        }
      },
      Qt::QueuedConnection);
}

void QtRuntime::sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void QtRuntime::beep() { QApplication::beep(); }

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

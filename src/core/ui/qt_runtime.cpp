#include "core/ui/qt_runtime.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/ui/message_dialog.h"
#include "core/vb.h"

namespace orv {

QtRuntime::QtRuntime() = default;

QtRuntime::~QtRuntime() {
  for (auto& [id, t] : timers_) delete t.timer;
  for (auto& [id, w] : watches_) {
    delete w.read;
    delete w.write;
  }
}

void QtRuntime::runPass(const std::function<void()>& callback, const char* what) {
  struct Depth {
    int& d;
    explicit Depth(int& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  };
  {
    Depth depth(depth_);
    // A pass is no user's action, even inside one's message dialog.
    const OutsideUsersAction pass;
    // A callback never stops the program; the procedures behind the timers
    // trap their own errors, this catches what slips through.
    try {
      callback();
    } catch (const vb::VbException& e) {
      LogError(e.error, what);
    } catch (const std::exception& e) {
      LogError(std::string("Err #:5 - ") + e.what(), what);
    }
  }
  if (depth_ == 0) {
    if (!runningHeld_) scheduleHeld();
    scheduleTop();
  }
}

void QtRuntime::scheduleTop() {
  if (inputHeld_) {
    inputHeld_ = false;
    // The input held meanwhile lies in the window system's queue: the loop
    // is woken, so that its next round (with every event allowed) takes it
    // at once rather than at the next event that comes.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) d->wakeUp();
  }
  if ((atTop_.empty() && notices_.empty()) || topScheduled_) return;
  topScheduled_ = true;
  // Run from the loop itself, not from the end of the pass: a timer's tick
  // is not delivered again while it is being handled, so a dialog opened
  // there would keep that timer out.
  QMetaObject::invokeMethod(
      this,
      [this] {
        topScheduled_ = false;
        // Delivered inside a pass (its yields run posted events): that
        // pass's end schedules it again.
        if (depth_ == 0 && dialogsInPass_ == 0) runTop();
      },
      Qt::QueuedConnection);
}

void QtRuntime::runTop() {
  while (depth_ == 0 && dialogsInPass_ == 0) {
    std::function<void()> cb;
    if (!atTop_.empty()) {
      cb = std::move(atTop_.front());
      atTop_.pop_front();
    } else if (!notices_.empty() && !MessageDialogOpen() && yields_ == 0) {
      // A message that stands holds the notices, and so does code that
      // yields at depth 0; the message's closing and the yield's end
      // schedule the top again, and they show then.
      cb = [this, notice = notices_.take()] { showMessage(notice); };
    } else {
      return;
    }
    try {
      cb();
    } catch (const vb::VbException& e) {
      LogError(e.error, "Top");
    } catch (const std::exception& e) {
      LogError(std::string("Err #:5 - ") + e.what(), "Top");
    }
  }
}

void QtRuntime::showNoticeLater(const MessageRequest& request) {
  notices_.tell(request);
  // Told at the top: shown from the loop itself, not inside the teller.
  // Told inside a pass: the end of the outermost pass schedules it.
  if (depth_ == 0 && dialogsInPass_ == 0) scheduleTop();
}

void QtRuntime::runAtTop(std::function<void()> callback) {
  if (depth_ == 0 && dialogsInPass_ == 0) {
    callback();
    return;
  }
  atTop_.push_back(std::move(callback));
}

QEventLoop::ProcessEventsFlags QtRuntime::loopFlags() {
  if (depth_ == 0) return QEventLoop::AllEvents;
  // Inside a pass the user's input waits for the top of the loop: a click
  // or a key served here would run its window's action (and the dialog it
  // opens) inside this pass, which would stand until a person answers.
  inputHeld_ = true;
  return QEventLoop::ExcludeUserInputEvents;
}

void QtRuntime::scheduleHeld() {
  if (heldScheduled_) return;
  bool any = false;
  for (auto& [id, t] : timers_) any = any || t.held;
  if (!any) return;
  // Run from the loop itself, not from the end of the pass that held them:
  // Qt delivers no timer again while its tick is being handled, so a waiting
  // pass run from inside another timer's tick would keep that timer out.
  heldScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        heldScheduled_ = false;
        // Delivered inside a pass: that pass's end schedules them again.
        if (depth_ == 0) runHeld();
      },
      Qt::QueuedConnection);
}

void QtRuntime::runHeld() {
  // Each pass held at this return to the top runs once, in the order of its
  // timer. One held again meanwhile waits for the next return to the top (or
  // its timer's next tick there), so that two waiting passes never keep the
  // loop from the top by holding each other in turn.
  std::vector<TimerId> held;
  for (auto& [id, t] : timers_)
    if (t.held) held.push_back(id);
  runningHeld_ = true;
  for (TimerId id : held) {
    auto it = timers_.find(id);
    if (it == timers_.end() || !it->second.held) continue;  // stopped or run meanwhile
    it->second.held = false;
    runTimer(id);
  }
  runningHeld_ = false;
  scheduleHeld();
}

void QtRuntime::runTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second.running = true;
  std::function<void()> cb = it->second.callback;  // the timer may be stopped inside its own callback
  runPass(cb, "Timer");
  it = timers_.find(id);
  if (it != timers_.end()) it->second.running = false;
}

void QtRuntime::timerFired(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;  // stopped while this tick waited in the queue
  Timer& t = it->second;
  // A window timer is not delivered again while its handler runs.
  if (t.running && t.pass == TimerPass::kWaits) return;
  if (t.pass == TimerPass::kWaits && depth_ > 0) {
    t.held = true;
    return;
  }
  t.held = false;
  // Back at the top, the passes held below the last pass go before a new
  // waiting pass: a distributor tick must not start its next pass ahead of
  // the supervision that its last one held.
  if (t.pass == TimerPass::kWaits && !runningHeld_) {
    bool anyHeld = false;
    for (auto& [other, o] : timers_) anyHeld = anyHeld || o.held;
    if (anyHeld) runHeld();
    if (timers_.find(id) == timers_.end()) return;  // stopped by a held pass
  }
  runTimer(id);
}

bool QtRuntime::waitingPassHeld() const {
  if (depth_ == 0) return false;
  for (const auto& [id, t] : timers_)
    if (t.held) return true;
  return false;
}

Runtime::TimerId QtRuntime::startTimer(int intervalMs, std::function<void()> callback, TimerPass pass) {
  TimerId id = nextId_++;
  auto* t = new QTimer(this);
  // Timers of 20 ms and more may be moved by up to 5% so that the timers of
  // one period wake the process together: a tick counter does not notice,
  // an idle server wakes far less often.
  t->setTimerType(intervalMs >= 20 ? Qt::CoarseTimer : Qt::PreciseTimer);
  t->setInterval(std::max(intervalMs, 1));
  connect(t, &QTimer::timeout, this, [this, id] { timerFired(id); });
  timers_[id] = Timer{t, std::move(callback), pass, false};
  t->start();
  return id;
}

void QtRuntime::stopTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second.timer->stop();
  // The timer may be stopped from inside its own callback.
  it->second.timer->deleteLater();
  timers_.erase(it);
}

namespace {
// Yields of a pass closer together than this run the loop once: a yield
// straight after another, with next to no work between, changes nothing
// anyone can see, but each costs a look at every descriptor and timer.
constexpr std::chrono::microseconds kYieldGrain{1000};
}  // namespace

void QtRuntime::endYield() {
  if (--yields_ == 0 && depth_ == 0 && !notices_.empty()) scheduleTop();
}

void QtRuntime::pumpEvents() {
  const SteadyTimePoint now = SteadyClock::now();
  // Only the yields inside a pass are joined; a posted callback is never
  // kept waiting by it.
  if (depth_ > 0 && now - lastRun_ < kYieldGrain && !postedSinceRun_.load(std::memory_order_relaxed)) return;
  lastRun_ = now;
  postedSinceRun_.store(false, std::memory_order_relaxed);
  ++yields_;
  QCoreApplication::processEvents(loopFlags());
  endYield();
}

void QtRuntime::waitEvents(int maxMs) {
  postedSinceRun_.store(false, std::memory_order_relaxed);
  ++yields_;
  if (maxMs <= 0) {
    lastRun_ = SteadyClock::now();
    QCoreApplication::processEvents(loopFlags());
    endYield();
    return;
  }
  // The loop sleeps until an event comes; this timer is the event that
  // comes at the latest, after maxMs.
  QTimer bound;
  bound.setSingleShot(true);
  bound.setTimerType(Qt::PreciseTimer);
  bound.start(maxMs);
  QCoreApplication::processEvents(loopFlags() | QEventLoop::WaitForMoreEvents);
  lastRun_ = SteadyClock::now();
  endYield();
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
      runPass([&] { (*cb)(ready); }, "Descriptor");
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
  // Safe from any thread: the callback is queued to this object's thread,
  // where it runs as a pass.
  postedSinceRun_.store(true, std::memory_order_relaxed);
  QMetaObject::invokeMethod(
      this, [this, cb = std::move(callback)] { runPass(cb, "Posted"); }, Qt::QueuedConnection);
}

void QtRuntime::sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void QtRuntime::beep() { QApplication::beep(); }

int QtRuntime::showMessage(const MessageRequest& request) {
  if (depth_ > 0 && IsNotice(request)) {
    // A notice never holds the pass that tells it: it is shown from the
    // top of the loop (after the message that stands, if one does), and the
    // pass goes on as if Ok were pressed at once (the option box counts as
    // it was shown).
    showNoticeLater(request);
    gMessageOptionValue = !vb::Trim(request.optionText).empty() && request.optionValue;
    return kMsgOk;
  }
  if (echoMessages_ && !MessageDialogOpen()) {
    std::string caption = vb::Trim(request.caption).empty() ? gProductName + " - System Message" : request.caption;
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), request.prompt.c_str());
    std::fflush(stderr);
    // Nobody can press Ok on a machine without a screen: a notice with Ok as
    // its only answer is taken as read once it is echoed, so that it never
    // holds up the server (a second copy, for one, ends at once).
    if (IsNotice(request) && !request.timeOutOn) {
      // As if Ok were pressed at once: the option box counts as it was shown.
      gMessageOptionValue = !vb::Trim(request.optionText).empty() && request.optionValue;
      return kMsgOk;
    }
  }
  // The dialog is a loop of its own: the passes held below it may start
  // inside it, so that an unanswered message stops no queue.
  // A question asked inside a pass is still inside it: what waits for the
  // top waits for the end of that pass.
  struct Loop {
    QtRuntime& rt;
    int depth;
    explicit Loop(QtRuntime& r) : rt(r), depth(r.depth_) {
      if (depth > 0) ++rt.dialogsInPass_;
      rt.depth_ = 0;
    }
    ~Loop() {
      rt.depth_ = depth;
      if (depth > 0) --rt.dialogsInPass_;
      // The notices this message held show once it has closed (asked
      // inside a pass, at the end of that pass).
      if (depth == 0) rt.scheduleTop();
    }
  } loop(*this);
  return ShowMessageDialog(request);
}

}  // namespace orv

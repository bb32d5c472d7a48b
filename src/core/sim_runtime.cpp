#include "core/sim_runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/message.h"

namespace orv {

SimRuntime::SimRuntime() {
  now_ = Clock::from_time_t(1767603600);  // 2026-01-05 09:00:00 UTC, a Monday
  steady_ = SteadyTimePoint(std::chrono::hours(24));
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = p[0];
    wakeWrite_ = p[1];
  }
}

SimRuntime::~SimRuntime() {
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

template <typename F>
void SimRuntime::runPass(F&& f) {
  struct Depth {
    int& d;
    explicit Depth(int& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  } depth(depth_);
  // A pass is no user's action, even inside one's message dialog.
  const OutsideUsersAction pass;
  f();
}

Runtime::TimerId SimRuntime::startTimer(int intervalMs, std::function<void()> callback, TimerPass pass) {
  TimerId id = nextId_++;
  intervalMs = std::max(intervalMs, 1);
  timers_[id] = Timer{intervalMs, now_ + std::chrono::milliseconds(intervalMs), std::move(callback), pass};
  return id;
}

void SimRuntime::stopTimer(TimerId id) { timers_.erase(id); }

int SimRuntime::timerInterval(TimerId id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.intervalMs;
}

Runtime::WatchId SimRuntime::watchFd(int fd, int events, std::function<void(int)> callback) {
  WatchId id = nextWatch_++;
  watches_[id] = Watch{fd, events & (kFdReadable | kFdWritable), std::move(callback)};
  return id;
}

void SimRuntime::unwatchFd(WatchId id) { watches_.erase(id); }

void SimRuntime::post(std::function<void()> callback) {
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.push_back(std::move(callback));
  }
  if (wakeWrite_ >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
  }
}

void SimRuntime::drainWake() {
  if (wakeRead_ < 0) return;
  char buf[64];
  while (::read(wakeRead_, buf, sizeof buf) > 0) {
  }
}

bool SimRuntime::runPosted() {
  std::unique_lock<std::mutex> lock(postMutex_);
  // Nothing posted costs no more than this look: a wake-up written after
  // its callback was taken is drained when the descriptors are served.
  if (posted_.empty()) return false;
  std::deque<std::function<void()>> batch;
  batch.swap(posted_);
  lock.unlock();
  drainWake();
  for (auto& cb : batch) runPass(cb);
  return true;
}

bool SimRuntime::serveDescriptors(int waitMs) {
  std::vector<pollfd> fds;
  std::vector<WatchId> ids;
  for (auto& [id, w] : watches_) {
    short ev = 0;
    if (w.events & kFdReadable) ev |= POLLIN;
    if (w.events & kFdWritable) ev |= POLLOUT;
    fds.push_back(pollfd{w.fd, ev, 0});
    ids.push_back(id);
  }
  if (wakeRead_ >= 0) fds.push_back(pollfd{wakeRead_, POLLIN, 0});
  if (fds.empty()) return false;
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), std::max(waitMs, 0));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  bool any = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    short re = fds[i].revents;
    if (re == 0) continue;
    auto it = watches_.find(ids[i]);
    if (it == watches_.end()) continue;  // removed by an earlier callback
    int ready = 0;
    // A hang-up or an error is reported as readable: the read then tells.
    if (re & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready |= kFdReadable;
    if (re & POLLOUT) ready |= kFdWritable;
    ready &= it->second.events | kFdReadable;
    if (ready == 0) continue;
    auto cb = it->second.callback;  // the watch may be removed inside its callback
    runPass([&] { cb(ready); });
    any = true;
  }
  if (wakeRead_ >= 0 && fds.back().revents) {
    drainWake();
    any = runPosted() || any;
  }
  return any;
}

bool SimRuntime::nextDue(TimePoint& due) const {
  bool found = false;
  for (auto& [id, t] : timers_) {
    if (!mayStart(t)) continue;  // held until the top of the loop
    if (!found || t.due < due) due = t.due;
    found = true;
  }
  return found;
}

void SimRuntime::fireDue() {
  // Fire the earliest due timer first; a callback may start, stop or re-enter.
  for (;;) {
    TimerId best = 0;
    TimePoint bestDue{};
    for (auto& [id, t] : timers_) {
      if (t.due <= now_ && mayStart(t) && (best == 0 || t.due < bestDue)) {
        best = id;
        bestDue = t.due;
      }
    }
    if (best == 0) return;
    Timer& t = timers_[best];
    t.due += std::chrono::milliseconds(t.intervalMs);
    if (t.due <= now_) t.due = now_ + std::chrono::milliseconds(t.intervalMs);
    auto cb = t.callback;  // the timer may be stopped inside its own callback
    t.running = true;
    runPass(cb);
    auto it = timers_.find(best);
    if (it == timers_.end()) continue;
    it->second.running = false;
    // A waiting timer's ticks that fell due during its own pass are not
    // delivered (as in the program's runtime): its next tick is an interval
    // away, and a pass held meanwhile goes first.
    if (it->second.pass == TimerPass::kWaits && it->second.due <= now_)
      it->second.due = now_ + std::chrono::milliseconds(it->second.intervalMs);
  }
}

bool SimRuntime::waitingPassHeld() const {
  if (depth_ == 0) return false;
  for (const auto& [id, t] : timers_)
    if (t.pass == TimerPass::kWaits && !t.running && t.due <= now_) return true;
  return false;
}

void SimRuntime::moveClock(Clock::duration span) {
  if (span.count() <= 0) return;
  now_ += span;
  steady_ += std::chrono::duration_cast<SteadyClock::duration>(span);
}

void SimRuntime::runAtTop(std::function<void()> callback) {
  if (depth_ == 0 && dialogsInPass_ == 0) {
    callback();
    return;
  }
  atTop_.push_back(std::move(callback));
}

void SimRuntime::runTop() {
  while (depth_ == 0 && dialogsInPass_ == 0) {
    if (!atTop_.empty()) {
      std::function<void()> cb = std::move(atTop_.front());
      atTop_.pop_front();
      cb();
    } else if (!notices_.empty() && !messageOpen_ && yields_ == 0) {
      // A message that stands (a script's answer runs the loop) holds the
      // notices: the next run of the top after it has closed shows them.
      showMessage(notices_.take());
    } else {
      return;
    }
  }
}

void SimRuntime::showNoticeLater(const MessageRequest& request) { notices_.tell(request); }

namespace {
// A pump or a wait on the stack for as long as it runs.
struct Yield {
  int& n;
  explicit Yield(int& yields) : n(yields) { ++n; }
  ~Yield() { --n; }
};
}  // namespace

void SimRuntime::pumpEvents() {
  Yield yield(yields_);
  runTop();
  runPosted();
  if (!watches_.empty()) serveDescriptors(0);
  moveClock(pumpStep_);
  fireDue();
  runTop();
}

void SimRuntime::waitEvents(int maxMs) {
  Yield yield(yields_);
  maxMs = std::max(maxMs, 0);
  if (depth_ > 1) ++nestedWaits_;
  bool any = runPosted();
  if (!watches_.empty()) any = serveDescriptors(any ? 0 : maxMs) || any;
  TimePoint due{};
  bool dueNow = nextDue(due) && due <= now_;
  if (any || dueNow) {
    fireDue();
    runTop();
    return;
  }
  // Nothing came: the clock moves to the next due timer, or by maxMs.
  Clock::duration span = std::chrono::milliseconds(maxMs);
  if (nextDue(due)) span = std::min(span, due - now_);
  moveClock(span);
  fireDue();
  runTop();
}

void SimRuntime::advance(std::chrono::milliseconds span) {
  TimePoint end = now_ + span;
  while (true) {
    runPosted();
    if (!watches_.empty()) serveDescriptors(0);
    TimePoint next = end;
    TimePoint due{};
    if (nextDue(due)) next = std::min(next, due);
    if (next > now_) moveClock(next - now_);
    fireDue();
    runTop();
    if (now_ >= end) break;
  }
}

int SimRuntime::showMessage(const MessageRequest& request) {
  if (depth_ > 0 && IsNotice(request)) {
    // Shown from the top of the loop; the pass goes on as if Ok were pressed.
    showNoticeLater(request);
    return kMsgOk;
  }
  if (messageOpen_) return kMsgAlreadyOpen;
  messages.push_back(request);
  messageOpen_ = true;
  // The dialog is a loop of its own: what an answering script pumps runs as
  // at the top of the loop.
  struct Loop {
    SimRuntime& rt;
    int depth;
    explicit Loop(SimRuntime& r) : rt(r), depth(r.depth_) {
      if (depth > 0) ++rt.dialogsInPass_;
      rt.depth_ = 0;
    }
    ~Loop() {
      rt.depth_ = depth;
      if (depth > 0) --rt.dialogsInPass_;
      rt.messageOpen_ = false;
    }
  } loop(*this);
  int answer = kMsgOk;
  if (onMessage) {
    answer = onMessage(request);
  } else if (!replies.empty()) {
    answer = replies.front();
    replies.pop_front();
  }
  return answer;
}

}  // namespace orv

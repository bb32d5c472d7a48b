#include "core/work_runner.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"

namespace orv {

void WorkProgress::Say(const std::string& what) {
  std::lock_guard lock(mutex_);
  shown_.what = what;
  shown_.done = shown_.total = 0;
}

void WorkProgress::Step(long long done, long long total) {
  std::lock_guard lock(mutex_);
  shown_.done = done;
  shown_.total = total;
}

void WorkProgress::Check() const {
  if (Cancelled()) throw WorkCancelled{};
}

bool WorkProgress::HoldAtStop(const std::string& what, std::chrono::steady_clock::time_point until) {
  std::lock_guard lock(mutex_);
  if (Cancelled()) return false;
  held_ = true;
  heldUntil_ = until;
  shown_.what = what;
  shown_.done = shown_.total = 0;
  return true;
}

bool WorkProgress::CancelUnlessHeld(std::chrono::steady_clock::time_point& until) {
  std::lock_guard lock(mutex_);
  if (held_) {
    until = heldUntil_;
    return true;
  }
  Cancel();
  return false;
}

WorkProgress::Shown WorkProgress::Now() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

namespace {

// One work and its thread.
struct OwnedThread {
  std::string what;
  std::shared_ptr<WorkProgress> progress;
  std::thread thread;
  bool threadEnded = false;  // under the runner's mutex
};

struct WorkRunnerState {
  std::mutex mutex;
  std::condition_variable threadEnded;
  std::vector<std::shared_ptr<OwnedThread>> works;
  // Works that did not end when the tests' state was reset: kept, never
  // joined, so that their threads meet nothing destroyed.
  std::vector<std::shared_ptr<OwnedThread>> abandoned;
};

// Never destroyed: a thread left at the program's end must not meet a
// runner that is gone.
WorkRunnerState& TheWorkRunner() {
  static WorkRunnerState* runner = new WorkRunnerState;
  return *runner;
}

std::vector<std::shared_ptr<OwnedThread>> OwnedThreads() {
  WorkRunnerState& r = TheWorkRunner();
  std::lock_guard lock(r.mutex);
  return r.works;
}

// On the window's thread, as the work's end is heard: its thread has ended
// (all that is left of it is its return) and is joined.
void ReapOwnedThread(const std::shared_ptr<OwnedThread>& owned) {
  WorkRunnerState& r = TheWorkRunner();
  {
    std::lock_guard lock(r.mutex);
    std::erase(r.works, owned);
  }
  if (owned->thread.joinable()) owned->thread.join();
}

// What a work is doing, as the stop shows it and logs it when it is left.
std::string OwnedDoing(const OwnedThread& w) {
  const WorkProgress::Shown now = w.progress->Now();
  std::string text = w.what;
  if (!now.what.empty()) text += ": " + now.what;
  if (now.total > 0) text += " (" + std::to_string(std::min(now.done, now.total) * 100 / now.total) + "%)";
  return text;
}

struct StopWaitState {
  SteadyTimePoint began;
  SteadyTimePoint deadline;
  std::chrono::milliseconds bound;
  std::string tag;
  std::function<void(const std::string&)> shown;
  std::function<void()> then;
  Runtime::TimerId timer = 0;
  bool done = false;
};

// One look of the stop at the works: each is asked to stop unless it holds
// (one started since the stop began too), and the stop is told what is still
// waited for, or is done.
void LookAtStop(const std::shared_ptr<StopWaitState>& stop) {
  if (stop->done) return;
  const std::vector<std::shared_ptr<OwnedThread>> left = OwnedThreads();
  const bool inBound = runtime().steadyNow() < stop->deadline;
  const auto realNow = std::chrono::steady_clock::now();
  std::string text;
  bool waiting = false;
  for (const auto& w : left) {
    // A work that holds is waited for up to its own bound (a peer's
    // answer, which may come later than the stop's bound), real time.
    std::chrono::steady_clock::time_point until;
    const bool held = w->progress->CancelUnlessHeld(until);
    std::string line = OwnedDoing(*w);
    if (held && realNow < until) {
      waiting = true;
      const auto more = std::chrono::ceil<std::chrono::seconds>(until - realNow).count();
      line += " (up to " + std::to_string(more) + " s more)";
    } else if (!held && inBound) {
      waiting = true;
    }
    text += (text.empty() ? "" : "\r\n") + line;
  }
  if (waiting) {
    if (stop->shown) stop->shown(text);
    return;
  }
  stop->done = true;
  if (stop->timer) runtime().stopTimer(stop->timer);
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(runtime().steadyNow() - stop->began).count();
  for (const auto& w : left)
    LogError(OwnedDoing(*w) + ": not ended " + std::to_string(waited) +
                 " s after the program's stop began (a folder or a peer that does not answer holds it); "
                 "the program ends without it, and it is left as it stands.",
             stop->tag, false);
  runtime().runAtTop(stop->then);
}

// The tests' reset: every work is cancelled and its end waited for (posted
// ends heard), up to a minute; one that does not end is kept aside.
const StateReset kWorkRunnerReset([] {
  WorkRunnerState& r = TheWorkRunner();
  for (const auto& w : OwnedThreads()) w->progress->Cancel();
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!OwnedThreads().empty() && std::chrono::steady_clock::now() < end) {
    {
      std::unique_lock lock(r.mutex);
      r.threadEnded.wait_for(lock, std::chrono::milliseconds(20), [&] {
        return std::all_of(r.works.begin(), r.works.end(), [](const auto& w) { return w->threadEnded; });
      });
    }
    // A work may wait for the window's thread (the mail check's handing over).
    runtime().pumpEvents();
  }
  std::lock_guard lock(r.mutex);
  r.abandoned.insert(r.abandoned.end(), r.works.begin(), r.works.end());
  r.works.clear();
});

}  // namespace

std::shared_ptr<WorkProgress> StartOwnedWork(OwnedWork work) {
  auto owned = std::make_shared<OwnedThread>();
  owned->what = std::move(work.what);
  owned->progress = work.progress ? std::move(work.progress) : std::make_shared<WorkProgress>();
  WorkRunnerState& r = TheWorkRunner();
  {
    std::lock_guard lock(r.mutex);
    r.works.push_back(owned);
  }
  try {
    owned->thread = std::thread([owned, run = std::move(work.run), ended = std::move(work.ended)]() mutable {
      std::exception_ptr error;
      try {
        run(*owned->progress);
      } catch (const WorkCancelled&) {
      } catch (...) {
        error = std::current_exception();
      }
      // What the work was given goes here, with its thread.
      run = nullptr;
      PostToWindowThread([owned, ended = std::move(ended), error] {
        ReapOwnedThread(owned);
        if (ended) ended(error);
      });
      WorkRunnerState& r = TheWorkRunner();
      {
        std::lock_guard lock(r.mutex);
        owned->threadEnded = true;
      }
      r.threadEnded.notify_all();
    });
  } catch (...) {
    std::lock_guard lock(r.mutex);
    std::erase(r.works, owned);
    throw;
  }
  return owned->progress;
}

size_t OwnedWorkRunning() {
  WorkRunnerState& r = TheWorkRunner();
  std::lock_guard lock(r.mutex);
  return r.works.size();
}

void StopOwnedWork(std::chrono::milliseconds bound, const std::string& tag,
                   std::function<void(const std::string& waitingFor)> shown, std::function<void()> then) {
  const std::vector<std::shared_ptr<OwnedThread>> works = OwnedThreads();
  if (works.empty()) {
    if (then) then();
    return;
  }
  auto stop = std::make_shared<StopWaitState>();
  stop->began = runtime().steadyNow();
  stop->deadline = stop->began + bound;
  stop->bound = bound;
  stop->tag = tag;
  stop->shown = std::move(shown);
  stop->then = then ? std::move(then) : [] {};
  LookAtStop(stop);
  if (!stop->done) stop->timer = runtime().startTimer(100, [stop] { LookAtStop(stop); });
}

bool AwaitOwnedWork(std::chrono::milliseconds limit) {
  WorkRunnerState& r = TheWorkRunner();
  {
    std::unique_lock lock(r.mutex);
    r.threadEnded.wait_for(lock, limit, [&] {
      return std::all_of(r.works.begin(), r.works.end(), [](const auto& w) { return w->threadEnded; });
    });
  }
  runtime().pumpEvents();
  return OwnedWorkRunning() == 0;
}

}  // namespace orv

// Work that waits, as a resumable step machine: its waits counted in 50 ms
// ticks (a pause, a condition awaited up to a limit) suspend it instead of
// looping over the message loop, and a later tick's step resumes it once its
// wait has ended. So a pause never holds the pass that runs the work, and
// the other timers go on meanwhile.
//
// A step machine is a coroutine (`Steps<T>`); one awaits another as a call
// (`co_await SendPocsagPage(...)`), and only the outermost one is stepped:
// by its owner's timer (the PC cards' exchanges by the queue timer), or by a
// timer of its own (StartSteps).
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "core/delay.h"
#include "core/runtime.h"

namespace orv {

// What the innermost step machine waits for; shared by every step machine of
// one outermost one.
struct StepsWait {
  bool active = false;
  clsDelay delay;
  bool (*until)(long long, long long) = nullptr;  // a condition awaited up to the delay, or none: a pause
  long long a = 0, b = 0;                         // its arguments
  bool* seen = nullptr;         // where a condition's wait says whether it came
};

struct StepsShared {
  std::coroutine_handle<> innermost;
  StepsWait wait;
};

// Whether the wait has ended; a condition's wait tells *seen.
bool WaitEnded(StepsWait& w);

struct StepsPromiseBase {
  StepsShared* shared = nullptr;
  std::coroutine_handle<> parent;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      StepsPromiseBase& p = h.promise();
      if (!p.parent) return std::noop_coroutine();
      p.shared->innermost = p.parent;
      return p.parent;
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <typename T = bool>
class [[nodiscard]] Steps {
 public:
  struct promise_type : StepsPromiseBase {
    T value{};
    Steps get_return_object() { return Steps(std::coroutine_handle<promise_type>::from_promise(*this)); }
    void return_value(T v) { value = std::move(v); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Steps() = default;
  Steps(Steps&& o) noexcept : handle_(std::exchange(o.handle_, {})), shared_(std::move(o.shared_)) {}
  Steps& operator=(Steps&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
      shared_ = std::move(o.shared_);
    }
    return *this;
  }
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;
  ~Steps() {
    if (handle_) handle_.destroy();
  }

  // Whether work is held that has not ended.
  bool UnderWay() const { return handle_ && !handle_.done(); }
  // Runs the work on until a wait that has not ended, or to its end; true
  // once it has ended (an error it raised is raised here, once).
  bool Step() {
    if (!handle_) return true;
    if (!handle_.done()) {
      if (!shared_) {
        shared_ = std::make_unique<StepsShared>();
        shared_->innermost = handle_;
        handle_.promise().shared = shared_.get();
      }
      if (shared_->wait.active) {
        if (!WaitEnded(shared_->wait)) return false;
        shared_->wait.active = false;
      }
      shared_->innermost.resume();
      if (!handle_.done()) return false;
    }
    if (handle_.promise().error) {
      std::exception_ptr e = std::exchange(handle_.promise().error, nullptr);
      std::rethrow_exception(e);
    }
    return true;
  }
  // The value the work ended with.
  const T& Result() const { return handle_.promise().value; }

  // Awaited by another step machine: runs as a call inside it.
  struct Awaiter {
    Handle child;
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      StepsPromiseBase& c = child.promise();
      c.shared = parent.promise().shared;
      c.parent = parent;
      c.shared->innermost = child;
      return child;
    }
    T await_resume() {
      if (child.promise().error) std::rethrow_exception(child.promise().error);
      return std::move(child.promise().value);
    }
  };
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  explicit Steps(Handle h) : handle_(h) {}
  Handle handle_;
  std::unique_ptr<StepsShared> shared_;
};

// A pause of ticks 50 ms ticks: `co_await Ticks(n)`.
struct Ticks {
  long ticks;
  bool await_ready() const noexcept { return false; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) const noexcept {
    StepsWait& w = h.promise().shared->wait;
    w = {};
    w.active = true;
    w.delay.InitDelay(ticks);
  }
  void await_resume() const noexcept {}
};

// Waits until the condition holds, or ticks have passed; `co_await
// Until{...}` is true when it held. The condition is asked at once, then at
// each step. It is a plain function of two numbers, so that the awaiter
// holds nothing to destroy (GCC 12 may destroy a co_await's temporaries
// twice; for the same reason a step machine is named before it is awaited).
struct Until {
  bool (*condition)(long long, long long);
  long long a = 0, b = 0;
  long ticks = 0;
  bool seen = false;
  bool await_ready() {
    seen = condition(a, b);
    return seen;
  }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) noexcept {
    StepsWait& w = h.promise().shared->wait;
    w = {};
    w.active = true;
    w.delay.InitDelay(ticks);
    w.until = condition;
    w.a = a;
    w.b = b;
    w.seen = &seen;
  }
  bool await_resume() const noexcept { return seen; }
};

// A pause of ticks 50 ms ticks that the monotonic clock also ends at about
// the same time, should no tick timer run (stopped at exit).
Until TickPause(long ticks);

// Runs work in steps on a timer of its own, every 50 ms tick, from a first
// step now; then calls ended (with the timer stopped) on the window's
// thread. The work is kept until it has ended.
void StartSteps(Steps<> work, std::function<void()> ended = {});

// Runs work to its end, looping over the message loop between its steps:
// only for a caller at the top of the loop (the shut-down, a window's own
// action), never inside a timer's pass.
template <typename T>
T RunToEnd(Steps<T>&& ex) {
  while (!ex.Step()) runtime().waitEvents(50);
  return ex.Result();
}

}  // namespace orv

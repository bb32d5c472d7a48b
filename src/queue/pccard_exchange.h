// An exchange with a PC card as a resumable step machine: the register
// protocol's waits counted in 50 ms ticks (a pause, a status flag awaited up
// to a limit) suspend the exchange instead of looping over the message loop,
// and the next tick's step resumes it once its wait has ended. So a card's
// pacing never holds the pass that serves it, and the four cards, the
// distributor and the outputs go on while a page is handed over.
//
// An exchange is a coroutine; one exchange awaits another as a call
// (`co_await SendPocsagPage(...)`), and only the outermost one is stepped.
// The 1 and 2 ms pauses between register writes and the polls of the byte
// handshake stay inside a step: they last a few milliseconds at most.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

#include "core/delay.h"
#include "core/runtime.h"

namespace orv::pccard {

// What the innermost exchange waits for; shared by every exchange of one
// outermost exchange.
struct ExchangeWait {
  bool active = false;
  clsDelay delay;
  int statusPort = -1;  // a status flag awaited on this port, or -1: a pause
  int mask = 0;
  bool* seen = nullptr;  // where a flag's wait says whether the flag came
};

struct ExchangeShared {
  std::coroutine_handle<> innermost;
  ExchangeWait wait;
};

// Whether the wait has ended; a flag's wait tells *seen.
bool WaitEnded(ExchangeWait& w);

struct ExchangePromiseBase {
  ExchangeShared* shared = nullptr;
  std::coroutine_handle<> parent;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      ExchangePromiseBase& p = h.promise();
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
class [[nodiscard]] Exchange {
 public:
  struct promise_type : ExchangePromiseBase {
    T value{};
    Exchange get_return_object() { return Exchange(std::coroutine_handle<promise_type>::from_promise(*this)); }
    void return_value(T v) { value = std::move(v); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Exchange() = default;
  Exchange(Exchange&& o) noexcept : handle_(std::exchange(o.handle_, {})), shared_(std::move(o.shared_)) {}
  Exchange& operator=(Exchange&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
      shared_ = std::move(o.shared_);
    }
    return *this;
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() {
    if (handle_) handle_.destroy();
  }

  // Whether an exchange is held that has not ended.
  bool UnderWay() const { return handle_ && !handle_.done(); }
  // Runs the exchange on until a wait that has not ended, or to its end; true
  // once it has ended (an error it raised is raised here, once).
  bool Step() {
    if (!handle_) return true;
    if (!handle_.done()) {
      if (!shared_) {
        shared_ = std::make_unique<ExchangeShared>();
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
  // The value the exchange ended with.
  const T& Result() const { return handle_.promise().value; }

  // Awaited by another exchange: runs as a call inside it.
  struct Awaiter {
    Handle child;
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      ExchangePromiseBase& c = child.promise();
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
  explicit Exchange(Handle h) : handle_(h) {}
  Handle handle_;
  std::unique_ptr<ExchangeShared> shared_;
};

// A pause of ticks 50 ms ticks: `co_await Ticks(n)`.
struct Ticks {
  long ticks;
  bool await_ready() const noexcept { return false; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) const noexcept {
    ExchangeWait& w = h.promise().shared->wait;
    w = {};
    w.active = true;
    w.delay.InitDelay(ticks);
  }
  void await_resume() const noexcept {}
};

// Waits until one of the bits of mask is set on the status port of the card
// at base, or ticks have passed; `co_await StatusFlag(...)` is true when it
// was set.
bool StatusFlagSet(int base, int mask);
struct StatusFlag {
  int base;
  int mask;
  long ticks;
  bool seen = false;
  bool await_ready() {
    seen = StatusFlagSet(base, mask);
    return seen;
  }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) noexcept {
    ExchangeWait& w = h.promise().shared->wait;
    w = {};
    w.active = true;
    w.delay.InitDelay(ticks);
    w.statusPort = base + 1;
    w.mask = mask;
    w.seen = &seen;
  }
  bool await_resume() const noexcept { return seen; }
};

// Runs an exchange to its end, looping over the message loop between its
// steps: only for a caller at the top of the loop (the shut-down), never
// inside a timer's pass.
template <typename T>
T RunToEnd(Exchange<T>&& ex) {
  while (!ex.Step()) runtime().waitEvents(50);
  return ex.Result();
}

}  // namespace orv::pccard

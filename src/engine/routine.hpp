#pragma once
// Routines: C++20 coroutines owned by a component and resumed only on the main thread.
//
//   Routine Titlescreen::fetchCookieData() {
//     co_await engine().wait_seconds(1.0f);
//     HttpResult r = co_await http.post_form(url, fields);   // a Pending<HttpResult>
//     ...
//   }
//   start_routine(fetchCookieData());
//
// A routine runs synchronously from start_routine() up to its first suspension. It
// waits on one of three things: the engine clock (wait_seconds), the next frame
// (next_frame), or a Pending<T> that some service completes later (the seam used by
// the HTTP client). The engine keeps one RoutineSlot per running routine; destroying
// the owner destroys the coroutine frame at its suspension point, which destroys the
// awaiter in it, which tells the Pending's producer that nobody waits any more.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace crowns::engine {

class Engine;
class Component;

// Bookkeeping the engine holds for one routine. Lives until the routine ends.
struct RoutineSlot {
  enum class Wait { none, time, frame, external };
  std::coroutine_handle<> handle;
  Component* owner = nullptr;
  Wait wait = Wait::none;
  double wake_time = 0.0;       // Wait::time: first frame at or after this engine time
  long long wake_frame = 0;     // Wait::frame: first frame with a number at least this
  bool external_ready = false;  // Wait::external: the producer delivered its value
  bool finished = false;
  std::exception_ptr error;
};

class Routine {
 public:
  struct promise_type {
    RoutineSlot* slot = nullptr;
    Engine* engine = nullptr;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept {
      if (slot != nullptr) slot->finished = true;
      return {};
    }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {
      if (slot != nullptr) slot->error = std::current_exception();
    }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { reset(); }

  // The engine takes the frame over when the routine is started.
  Handle release() { return std::exchange(handle_, {}); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// ---- Awaitables -------------------------------------------------------------------

struct WaitSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;  // engine.cpp
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;  // engine.cpp
  void await_resume() const noexcept {}
};

namespace detail {
template <class T>
struct PendingState {
  std::optional<T> value;
  RoutineSlot* waiter = nullptr;
  bool abandoned = false;            // the awaiting routine was destroyed first
  std::function<void()> on_abandon;  // e.g. cancel the transfer
};
}  // namespace detail

// The producer's end of a Pending<T>. Used on the main thread only.
template <class T>
class Resolver {
 public:
  Resolver() = default;
  explicit Resolver(std::shared_ptr<detail::PendingState<T>> s) : state_(std::move(s)) {}

  // Delivers the value; the waiting routine resumes in this frame, right after the
  // pumps, never inside the producer's own call.
  void resolve(T value) {
    if (!state_ || state_->value) return;
    state_->value = std::move(value);
    if (state_->waiter != nullptr) state_->waiter->external_ready = true;
  }
  bool abandoned() const { return !state_ || state_->abandoned; }
  void on_abandon(std::function<void()> fn) {
    if (state_) state_->on_abandon = std::move(fn);
  }

 private:
  std::shared_ptr<detail::PendingState<T>> state_;
};

// An awaitable value that some service produces later (for example an HTTP result).
template <class T>
class Pending {
 public:
  explicit Pending(std::shared_ptr<detail::PendingState<T>> s) : state_(std::move(s)) {}
  Pending(Pending&&) noexcept = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  Pending& operator=(Pending&&) = delete;

  ~Pending() {
    // Destroyed before its value arrived: the routine is gone (owner destroyed) or
    // never awaited. Tell the producer so it can drop its work.
    if (state_ && !state_->value && !state_->abandoned) {
      state_->abandoned = true;
      state_->waiter = nullptr;
      if (state_->on_abandon) {
        auto fn = std::move(state_->on_abandon);
        state_->on_abandon = nullptr;
        fn();
      }
    } else if (state_) {
      state_->waiter = nullptr;
    }
  }

  bool await_ready() const noexcept { return state_->value.has_value(); }
  void await_suspend(Routine::Handle h) {
    RoutineSlot* slot = h.promise().slot;
    state_->waiter = slot;
    slot->wait = RoutineSlot::Wait::external;
    slot->external_ready = false;
  }
  T await_resume() { return std::move(*state_->value); }

 private:
  std::shared_ptr<detail::PendingState<T>> state_;
};

template <class T>
std::pair<Pending<T>, Resolver<T>> make_pending() {
  auto s = std::make_shared<detail::PendingState<T>>();
  return {Pending<T>(s), Resolver<T>(s)};
}

}  // namespace crowns::engine

// Routines: C++20 coroutines started on a behaviour and ended with it. A routine runs at once up
// to its first wait; the engine resumes it in the routine phase of a later frame (or the
// end-of-frame phase) once its wait is over.
//
//   Routine blink(Label& l) { for (;;) { co_await wait_seconds(0.5f); l.text = ...; } }
//   behaviour.start_routine(blink(label));
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <variant>

namespace pig::engine {

namespace detail {
struct Ready {};
struct UntilScaled {
    double time;
};
struct UntilUnscaled {
    double time;
};
struct AfterFrame {
    std::uint64_t frame;
};
struct EndOfFrame {
    std::uint64_t frame;
};
struct Until {
    std::function<bool()> condition;
};
using Wait = std::variant<Ready, UntilScaled, UntilUnscaled, AfterFrame, EndOfFrame, Until>;
}  // namespace detail

class [[nodiscard]] Routine {
  public:
    struct promise_type {
        detail::Wait wait;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
        // Frames from the engine's block pool (block_pool.hpp): one is made for every decision.
        static void* operator new(std::size_t size);
        static void operator delete(void* p, std::size_t size) noexcept;
    };
    using handle_type = std::coroutine_handle<promise_type>;

    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Routine() {
        if (h_) h_.destroy();
    }
    handle_type release() { return std::exchange(h_, {}); }

  private:
    explicit Routine(handle_type h) : h_(h) {}
    handle_type h_;
};

// Identifies a started routine, to stop it early.
struct RoutineId {
    std::uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
};

namespace detail {
struct WaitAwaiter {
    Wait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) { h.promise().wait = std::move(wait); }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Seconds of game (scaled) time: resumes in the first frame in which they have passed.
detail::WaitAwaiter wait_seconds(float seconds);
// Seconds of real (unscaled) time.
detail::WaitAwaiter wait_seconds_realtime(float seconds);
// Resumes in the routine phase of the next frame.
detail::WaitAwaiter next_frame();
// Resumes in the end-of-frame phase of this frame (of the next one when awaited outside a frame).
detail::WaitAwaiter end_of_frame();

// Resumes in the first routine phase in which the condition holds; not at all suspended when it
// already holds.
struct wait_until {
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    void await_suspend(Routine::handle_type h) { h.promise().wait = detail::Until{condition}; }
    void await_resume() const noexcept {}
};

}  // namespace pig::engine

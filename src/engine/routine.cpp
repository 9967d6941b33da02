/*
 * Allocates coroutine frames from the block pool, logs exceptions that escape a routine, and
 * builds the wait records that co_await stores in the promise.
 */
#include "engine/routine.hpp"

#include "engine/block_pool.hpp"
#include "engine/engine.hpp"
#include "log/log.hpp"

using pig::log::log_error;

namespace pig::engine {

void* Routine::promise_type::operator new(std::size_t size) {
    return detail::pool_allocate(size);
}

void Routine::promise_type::operator delete(void* p, std::size_t size) noexcept {
    detail::pool_free(p, size);
}

void Routine::promise_type::unhandled_exception() {
    // Rethrows to recover the exception's type. Returning normally takes the coroutine to its
    // final suspend point, so the routine ends and its resumer sees no exception.
    try {
        throw;
    } catch (const std::exception& e) {
        log_error("routine failed: {}", e.what());
    } catch (...) {
        log_error("routine failed");
    }
}

detail::WaitAwaiter wait_seconds(float seconds) {
    // The deadline is fixed by this call, not by the co_await: at time 10, 0.5 seconds gives 10.5.
    return {detail::UntilScaled{game_clock().time() + seconds}};
}

detail::WaitAwaiter wait_seconds_realtime(float seconds) {
    return {detail::UntilUnscaled{game_clock().unscaled_time() + seconds}};
}

detail::WaitAwaiter next_frame() {
    return {detail::AfterFrame{game_clock().frame_count()}};
}

detail::WaitAwaiter end_of_frame() {
    const Engine& e = Engine::current();
    // Outside a frame, or already past its end-of-frame phase: the end of the next frame.
    const auto frame = e.clock().frame_count() + (e.in_frame() ? 0 : 1);
    return {detail::EndOfFrame{frame}};
}

}  // namespace pig::engine

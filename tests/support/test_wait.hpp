// Waiting for an event in a test: the condition is polled until it holds or a deadline passes.
// The deadline only ends a failing run, so it is generous enough for a loaded machine under a
// sanitizer; a passing run takes as long as the event does.
#pragma once

#include <chrono>
#include <thread>

namespace pig::test {

inline constexpr std::chrono::seconds kEventDeadline{30};

// True as soon as `pred()` holds; false when it still does not at the deadline. `pred` may do
// work of its own (pump a client, accept a connection) each time it is asked.
template <class Pred>
bool eventually(Pred&& pred, std::chrono::steady_clock::duration within = kEventDeadline) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace pig::test

// A token bucket: at most `burst` tokens, refilled at `rate` a second; an event that finds a
// whole token takes it. Used for a connection's frames and an address's new sessions.
#pragma once

#include <algorithm>
#include <chrono>

namespace pig::server {

struct TokenBucket {
    using Clock = std::chrono::steady_clock;

    double tokens = 0;
    Clock::time_point refilled{};

    void refill(Clock::time_point now, double rate, double burst) {
        const double elapsed = std::chrono::duration<double>(now - refilled).count();
        if (elapsed > 0) {
            tokens = std::min(burst, tokens + elapsed * rate);
            refilled = now;
        }
    }
};

}  // namespace pig::server

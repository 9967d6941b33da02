// Per-address accounting of sessions: how many sessions each group of addresses (see
// address_range) holds and how fast it may be granted more (a token bucket). One address must
// never be able to fill the whole server. Not thread-safe: the hub's sessions use it under the
// hub's lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "token_bucket.hpp"

namespace pig::server {

class SessionQuota {
  public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        std::size_t per_group = 64;    // live sessions one group may hold
        double grants_per_second = 2;  // sustained new sessions for one group
        double grant_burst = 32;       // new sessions a group may take at once
    };
    explicit SessionQuota(Settings settings) : settings_(settings) {}

    // Takes one grant for the group at `now`, or refuses (false) when the group holds its share
    // or is granted faster than the rate.
    bool grant(const std::string& group, Clock::time_point now);
    // A session granted to the group has ended.
    void release(const std::string& group);

    std::size_t held(const std::string& group) const;
    // Groups remembered (with sessions, or with a bucket not yet full again).
    std::size_t groups() const { return groups_.size(); }

  private:
    struct Group {
        std::size_t live = 0;
        TokenBucket grants;
    };
    void refill(Group& g, Clock::time_point now) const;
    void sweep(Clock::time_point now);

    Settings settings_;
    std::unordered_map<std::string, Group> groups_;
    std::size_t grants_since_sweep_ = 0;
};

}  // namespace pig::server

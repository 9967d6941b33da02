/*
 * Admits new sessions through two separate checks per group: a cap on live sessions and a token
 * bucket for the pace. Each successful grant() needs one release() when its session ends, or the
 * slot stays taken. Every 1024th call of grant(), refused ones included, sweeps out entries that
 * no longer differ from a fresh one.
 */
#include "address_quota.hpp"

namespace pig::server {

void SessionQuota::refill(Group& g, Clock::time_point now) const {
    g.grants.refill(now, settings_.grants_per_second, settings_.grant_burst);
}

bool SessionQuota::grant(const std::string& group, Clock::time_point now) {
    // Forgotten groups would otherwise pile up under an attack from many addresses.
    if (++grants_since_sweep_ >= 1024) sweep(now);
    // Looked up only after the sweep, which may erase this very entry and would leave a reference
    // dangling.
    auto [it, fresh] = groups_.try_emplace(group);
    Group& g = it->second;
    if (fresh) {
        g.grants = {settings_.grant_burst, now};
    } else {
        refill(g, now);
    }
    if (g.live >= settings_.per_group || g.grants.tokens < 1.0) return false;
    g.grants.tokens -= 1.0;
    ++g.live;
    return true;
}

void SessionQuota::release(const std::string& group) {
    const auto it = groups_.find(group);
    if (it != groups_.end() && it->second.live > 0) --it->second.live;
}

std::size_t SessionQuota::held(const std::string& group) const {
    const auto it = groups_.find(group);
    return it == groups_.end() ? 0 : it->second.live;
}

void SessionQuota::sweep(Clock::time_point now) {
    grants_since_sweep_ = 0;
    for (auto it = groups_.begin(); it != groups_.end();) {
        refill(it->second, now);
        // Nothing to remember: a fresh entry would start the same way.
        if (it->second.live == 0 && it->second.grants.tokens >= settings_.grant_burst) {
            it = groups_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace pig::server

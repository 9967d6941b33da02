#include "address_quota.hpp"

#include <algorithm>
#include <asio/ip/address.hpp>

namespace pig::server {

std::string address_group(const std::string& address) {
    std::error_code ec;
    const auto a = asio::ip::make_address(address, ec);
    if (ec) return address;
    if (a.is_v4()) return a.to_string();
    const auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    // One customer usually holds a whole /64: its addresses count as one.
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

void SessionQuota::refill(Group& g, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - g.refilled).count();
    if (elapsed > 0) {
        g.tokens =
            std::min(settings_.grant_burst, g.tokens + elapsed * settings_.grants_per_second);
        g.refilled = now;
    }
}

bool SessionQuota::grant(const std::string& group, Clock::time_point now) {
    // Forgotten groups would otherwise pile up under an attack from many addresses.
    if (++grants_since_sweep_ >= 1024) sweep(now);
    auto [it, fresh] = groups_.try_emplace(group);
    Group& g = it->second;
    if (fresh) {
        g.tokens = settings_.grant_burst;
        g.refilled = now;
    } else {
        refill(g, now);
    }
    if (g.live >= settings_.per_group || g.tokens < 1.0) return false;
    g.tokens -= 1.0;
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
        if (it->second.live == 0 && it->second.tokens >= settings_.grant_burst) {
            it = groups_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace pig::server

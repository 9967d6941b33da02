/*
 * Turns address text into a key by parsing it to bytes and printing it back, so "2001:DB8::1" and
 * "2001:db8:0::1" both give "2001:db8::/64". IPv4 text is tried first, then IPv6, where a mapped
 * IPv4 address is unwrapped before the rest is cut to its upper 64 bits.
 */
#include "address_range.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstring>

namespace pig::server {

std::string address_range(std::string_view address) {
    std::string text(address);
    // A scoped address ("fe80::1%eth0") names its interface after the address itself.
    if (const auto pct = text.find('%'); pct != std::string::npos) text.resize(pct);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        char out[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &v4, out, sizeof out);
        return out;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::string(address);
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), &v6, bytes.size());
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // Has to come before the /64 cut: a mapped address starts with eight zero bytes, so all of
    // them would share "::/64".
    if (std::memcmp(bytes.data(), kMapped, sizeof kMapped) == 0) {
        std::memcpy(&v4, bytes.data() + 12, 4);
        char out[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &v4, out, sizeof out);
        return out;
    }
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    std::memcpy(&v6, bytes.data(), bytes.size());
    char out[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &v6, out, sizeof out);
    return std::string(out) + "/64";
}

}  // namespace pig::server

/*
 * Turns OpenSSL random bytes into integers, PINs, link codes and hex text. Each generator ends in
 * random_bytes, so a failed draw throws out of whichever was called and no weaker value is handed
 * out.
 */
#include "random.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace pig::server {

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
        throw std::runtime_error("strong random source failed");
    }
    return out;
}

std::uint64_t random_u64() {
    auto b = random_bytes(8);
    std::uint64_t v = 0;
    for (auto byte : b) v = (v << 8) | byte;
    return v;
}

std::uint64_t random_between(std::uint64_t lo, std::uint64_t hi) {
    if (lo >= hi) return lo;
    const std::uint64_t span = hi - lo + 1;  // hi - lo < 2^64 - 1 for every caller here
    // The full range, 0 to UINT64_MAX, wraps the span to 0, which the remainder below could not
    // divide by.
    if (span == 0) return random_u64();
    // Draws from the last, incomplete run are thrown away. If the largest draw were 15 and the
    // span 6, limit would be 12: keeping 12 to 15 would favour remainders 0 to 3.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % span);
    for (;;) {
        const std::uint64_t v = random_u64();
        if (v < limit) return lo + v % span;
    }
}

std::string to_hex(const std::uint8_t* data, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 0x0f]);
    }
    return s;
}

std::string random_token128() {
    auto b = random_bytes(16);
    return to_hex(b.data(), b.size());
}

std::int32_t random_pin() {
    return static_cast<std::int32_t>(random_between(100000, 999999));
}

std::uint64_t random_link_code() {
    for (;;) {
        const auto v = random_u64();
        if (v != 0) return v;
    }
}

}  // namespace pig::server

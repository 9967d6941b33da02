// Byte buffers and little-endian integers of the wire format. Shared by the client and the
// reference server; nothing here knows which side it runs on.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace pig::net {

using Byte = std::uint8_t;
using Bytes = std::vector<Byte>;
using ByteView = std::span<const Byte>;

// Largest length a data block may announce, on reading and on writing (decimal, not 2^22).
inline constexpr std::uint32_t kBlockLimit = 4'000'000;
// End marker after every data block.
inline constexpr Byte kEndMarker = 0xFF;

template <class T>
inline void put_le(Bytes& out, T value) {
    using U = std::make_unsigned_t<T>;
    auto u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<Byte>(u >> (8 * i)));
}

template <class T>
inline std::array<Byte, sizeof(T)> le_bytes(T value) {
    using U = std::make_unsigned_t<T>;
    auto u = static_cast<U>(value);
    std::array<Byte, sizeof(T)> a{};
    for (std::size_t i = 0; i < sizeof(T); ++i) a[i] = static_cast<Byte>(u >> (8 * i));
    return a;
}

// Reads sizeof(T) bytes at p; the caller has checked the length.
template <class T>
inline T get_le(const Byte* p) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        u |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
    return static_cast<T>(u);
}

// "0C 00 FF": for logs, test messages and pig-cli's raw mode.
std::string to_hex(ByteView bytes);
// Parses "0C 00 ff" or "0c00ff" (spaces optional); throws std::invalid_argument on bad input.
Bytes from_hex(std::string_view text);

}  // namespace pig::net

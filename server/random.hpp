// Unguessable values the server hands out: connection ids, PINs, link codes, salts.
// Everything comes from OpenSSL's RAND_bytes; a failure of the generator throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pig::server {

// n bytes from the strong random source.
std::vector<std::uint8_t> random_bytes(std::size_t n);

std::uint64_t random_u64();

// Uniform in [lo, hi] without modulo bias.
std::uint64_t random_between(std::uint64_t lo, std::uint64_t hi);

// 128 random bits as 32 lower-case hexadecimal digits.
std::string random_token128();

// A six-digit PIN, 100000 to 999999.
std::int32_t random_pin();

// A link code: any non-zero 64-bit value.
std::uint64_t random_link_code();

std::string to_hex(const std::uint8_t* data, std::size_t n);

}  // namespace pig::server

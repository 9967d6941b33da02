// The nonce of the Apple sign-in: a random text from a 64-character alphabet (no 'W'), and its
// SHA-256 in lower-case hexadecimal. The raw nonce goes to the authentication service, the hash
// to the provider.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pig::account {

inline constexpr std::string_view kAlfabetoNonce =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";

// One random byte a call. The default is OpenSSL's RAND_bytes; it throws when that fails.
using FonteByte = std::function<std::uint8_t()>;
std::uint8_t byte_casuale_forte();

// Throws std::invalid_argument "Expected nonce to have positive length" for length <= 0.
std::string GenerateRandomString(int length, const FonteByte& fonte = byte_casuale_forte);
std::string GenerateSHA256NonceFromRawNonce(std::string_view rawNonce);

}  // namespace pig::account

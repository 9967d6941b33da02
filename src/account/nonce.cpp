/*
 * Builds the random text and the hash used by the Apple sign-in, with OpenSSL as the source of
 * both randomness and SHA-256.
 */
#include "account/nonce.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace pig::account {

std::uint8_t byte_casuale_forte() {
    unsigned char b = 0;
    if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("no strong random bytes");
    return b;
}

std::string GenerateRandomString(int length, const FonteByte& fonte) {
    if (length <= 0) throw std::invalid_argument("Expected nonce to have positive length");
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    int remaining = length;
    while (remaining > 0) {
        std::array<std::uint8_t, 16> batch{};
        for (auto& b : batch) b = fonte();
        for (std::uint8_t v : batch) {
            if (remaining == 0) break;
            // Bytes of 64 and above are dropped, so each character is equally likely: 10 gives
            // 'A', 200 is skipped. About a quarter pass, so 32 characters take about eight
            // batches.
            if (v < kAlfabetoNonce.size()) {
                out += kAlfabetoNonce[v];
                --remaining;
            }
        }
    }
    return out;
}

std::string GenerateSHA256NonceFromRawNonce(std::string_view rawNonce) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
    SHA256(reinterpret_cast<const unsigned char*>(rawNonce.data()), rawNonce.size(), d.data());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        // High half first: 0xAF becomes "af", and the 32 bytes give 64 characters.
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    return out;
}

}  // namespace pig::account

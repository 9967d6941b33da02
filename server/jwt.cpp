/*
 * Encodes and decodes base64url, and signs and verifies HS256 tokens. Verification splits the
 * token at its dots, decodes the parts, compares the HMAC, and only then parses the header and the
 * claims for algorithm, subject, times, issuer and audience. The first check that fails ends it
 * with an empty result. Nothing is kept between calls, and the current time comes from the caller.
 */
#include "jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace pig::server {
namespace {

// A character's position is its 6-bit value; decode_char() must stay the exact inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int decode_char(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Returns the 32 raw digest bytes, not hex text.
std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
    return std::string(reinterpret_cast<const char*>(out), len);
}

// A NumericDate as the token gives it, in whole seconds; nothing when it is not a number or not
// a time this server could mean (before 1970, after 9999, or not finite).
std::optional<std::int64_t> time_claim(const nlohmann::json& v) {
    constexpr double kLatest = 253402300799.0;  // 9999-12-31T23:59:59Z
    if (!v.is_number()) return std::nullopt;
    if (v.is_number_integer()) {
        // The JSON library stores non-negative integers as unsigned. The bound is tested before
        // the cast, since a value above the signed range would otherwise turn negative.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(kLatest)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < 0 || i > static_cast<std::int64_t>(kLatest)) return std::nullopt;
        return i;
    }
    const double d = v.get<double>();
    // The range test must precede the cast, because converting an out-of-range double to an
    // integer is undefined. Fractions round down: 1000.9 becomes 1000.
    if (!std::isfinite(d) || d < 0.0 || d > kLatest) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(d));
}

}  // namespace

std::optional<std::int64_t> check_token_times(const nlohmann::json& claims, std::int64_t now,
                                              std::int64_t leeway, std::int64_t max_lifetime) {
    if (!claims.is_object()) return std::nullopt;
    // A negative leeway becomes 0. With time claims bounded by time_claim(), the sums below stay
    // far from overflow.
    leeway = std::clamp<std::int64_t>(leeway, 0, kMaxLeewaySeconds);
    const auto exp_it = claims.find("exp");
    if (exp_it == claims.end()) return std::nullopt;
    const auto exp = time_claim(*exp_it);
    // The limit itself still passes: with now 1000 and leeway 60, an "exp" of 940 is accepted and
    // 939 refused.
    if (!exp || *exp + leeway < now) return std::nullopt;
    std::optional<std::int64_t> iat;
    for (const char* key : {"nbf", "iat"}) {
        const auto it = claims.find(key);
        if (it == claims.end()) continue;
        const auto t = time_claim(*it);
        // The mirror case: with now 1000 and leeway 60, 1060 is accepted and 1061 refused. A claim
        // that is present but malformed refuses the token; it is not treated as absent.
        if (!t || *t - leeway > now) return std::nullopt;
        if (std::string_view(key) == "iat") iat = t;
    }
    // Both stamps come from the token, so this server's clock plays no part and no leeway is
    // added.
    if (iat && *exp - *iat > max_lifetime) return std::nullopt;
    // With an "iat" the checks above already imply this bound; it decides for tokens without one.
    if (*exp - now > max_lifetime + leeway) return std::nullopt;
    return exp;
}

std::optional<std::string> base64url_decode(std::string_view in) {
    // A single leftover character carries 6 bits, too few for a byte, so no encoder produces that
    // length.
    if (in.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(in.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        const int v = decode_char(c);
        if (v < 0) return std::nullopt;  // padding and foreign characters are not base64url
        // Old bits fall off the top of acc harmlessly: at most 12 low bits are ever pending.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // Gives each byte string one accepted spelling: "QQ" decodes to "A" with four zero bits left
    // over, while "QR" leaves 0001 and is refused.
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;  // non-canonical trailing bits
    return out;
}

std::string base64url_encode(std::string_view in) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    // Read as unsigned, since a negative char would sign-extend and overwrite the pending bits in
    // acc.
    for (unsigned char c : in) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(acc >> bits) & 0x3f]);
        }
    }
    // Pads the last bits with zeros on the right and adds no "=". For "A" (01000001) the loop
    // emits Q for 010000, and the remaining 01 becomes 010000, again Q.
    if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3f]);
    return out;
}

// The claims text is signed as given, without being parsed. The HMAC covers the encoded text, the
// same bytes verify_jwt() hashes.
std::string sign_jwt_hs256(std::string_view claims_json, std::string_view key) {
    const std::string head = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string body = base64url_encode(claims_json);
    const std::string signing_input = head + "." + body;
    return signing_input + "." + base64url_encode(hmac_sha256(key, signing_input));
}

std::optional<JwtIdentity> verify_jwt(std::string_view token, const JwtSettings& settings,
                                      std::int64_t now_unix) {
    // Anyone can compute an HMAC under an empty key, so it must not reach the comparison.
    if (settings.hs256_key.empty()) return std::nullopt;
    if (token.size() > 8192) return std::nullopt;
    const auto d1 = token.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    const auto d2 = token.find('.', d1 + 1);
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto header_b64 = token.substr(0, d1);
    const auto payload_b64 = token.substr(d1 + 1, d2 - d1 - 1);
    const auto sig = base64url_decode(token.substr(d2 + 1));
    const auto header_raw = base64url_decode(header_b64);
    const auto payload_raw = base64url_decode(payload_b64);
    if (!sig || !header_raw || !payload_raw) return std::nullopt;

    // The signature is checked before anything in the token is trusted.
    const auto expected = hmac_sha256(settings.hs256_key, token.substr(0, d2));
    // CRYPTO_memcmp needs equal lengths, and its time does not reveal where the bytes differ. An
    // empty signature part fails on size.
    if (sig->size() != expected.size() ||
        CRYPTO_memcmp(sig->data(), expected.data(), expected.size()) != 0) {
        return std::nullopt;
    }

    const auto header = nlohmann::json::parse(*header_raw, nullptr, false);
    if (!header.is_object()) return std::nullopt;
    const auto alg = header.find("alg");
    // "alg" is only compared and never selects the algorithm; the HMAC above was already computed
    // as SHA-256.
    if (alg == header.end() || !alg->is_string() || alg->get<std::string>() != "HS256") {
        return std::nullopt;
    }

    const auto claims = nlohmann::json::parse(*payload_raw, nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    const auto sub = claims.find("sub");
    if (sub == claims.end() || !sub->is_string() || sub->get<std::string>().empty()) {
        return std::nullopt;
    }
    if (!check_token_times(claims, now_unix, settings.leeway_seconds,
                           settings.max_lifetime_seconds)) {
        return std::nullopt;
    }
    JwtIdentity id;
    id.subject = sub->get<std::string>();
    // A non-string "iss" leaves the issuer empty, which refuses the token only when the settings
    // name an issuer.
    if (const auto iss = claims.find("iss"); iss != claims.end() && iss->is_string()) {
        id.issuer = iss->get<std::string>();
    }
    if (!settings.issuer.empty() && id.issuer != settings.issuer) return std::nullopt;
    if (!settings.audience.empty()) {
        const auto aud = claims.find("aud");
        if (aud == claims.end()) return std::nullopt;
        bool match = false;
        if (aud->is_string()) {
            match = aud->get<std::string>() == settings.audience;
        } else if (aud->is_array()) {
            // One matching entry is enough; entries that are not strings are passed over.
            for (const auto& a : *aud) {
                if (a.is_string() && a.get<std::string>() == settings.audience) match = true;
            }
        }
        if (!match) return std::nullopt;
    }
    return id;
}

}  // namespace pig::server

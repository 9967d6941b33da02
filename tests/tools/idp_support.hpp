// What the provider's tests check tokens with, written apart from the provider's own code so
// that a fault there is not repeated here: base64url decoding, RS256 verification against a
// JWK, and query strings as a client reads them (through libcurl's unescaping).
#pragma once

#include <curl/curl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pig::idp::test {

// The example pair of RFC 7636, appendix B.
inline constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Base64url of the SHA-256 of kVerifier's characters: 32 bytes give 43 characters, with no
// padding.
inline constexpr std::string_view kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Turns the URL alphabet back into the standard one and restores the padding, since
// EVP_DecodeBlock knows only that form. Input that already holds +, / or = is refused, because
// tokens and JWKs must use the unpadded URL form. Empty input gives an empty string, not nullopt.
inline std::optional<std::string> b64url_decode(std::string_view in) {
    std::string s(in);
    for (char& c : s) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '+' || c == '/' || c == '=')
            return std::nullopt;
    }
    // The outer % 4 turns 4 into 0 for lengths that are already whole. 43 characters need 1 sign;
    // 41 would need 3, which no encoder produces, as one leftover character carries just 6 bits.
    const std::size_t pad = (4 - s.size() % 4) % 4;
    if (pad == 3) return std::nullopt;
    s.append(pad, '=');
    std::string out(s.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(s.data()),
                                  static_cast<int>(s.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes, so these are cut off: 44 characters give
    // 33 bytes, less 1 of padding makes 32.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

struct Jwt {
    nlohmann::json header;
    nlohmann::json claims;
    // Kept as text because the signature covers the encoded characters; writing the parsed JSON
    // out again could change them.
    std::string signed_part;  // header.payload as sent
    std::string signature;    // raw bytes
};

// Splits and decodes without checking the signature; that is left to rs256_valid. Header and
// claims need only be JSON, so a caller must still check that they are objects.
inline std::optional<Jwt> split_jwt(const std::string& token) {
    const std::size_t a = token.find('.');
    // Without a first dot, npos is passed on, since a search from npos + 1 would start again at 0.
    const std::size_t b = a == std::string::npos ? a : token.find('.', a + 1);
    if (b == std::string::npos || token.find('.', b + 1) != std::string::npos) return std::nullopt;
    auto h = b64url_decode(std::string_view(token).substr(0, a));
    auto p = b64url_decode(std::string_view(token).substr(a + 1, b - a - 1));
    auto s = b64url_decode(std::string_view(token).substr(b + 1));
    if (!h || !p || !s) return std::nullopt;
    Jwt jwt;
    // With exceptions switched off, bad JSON yields a discarded value, which is tested below.
    jwt.header = nlohmann::json::parse(*h, nullptr, false);
    jwt.claims = nlohmann::json::parse(*p, nullptr, false);
    if (jwt.header.is_discarded() || jwt.claims.is_discarded()) return std::nullopt;
    // Stops before the second dot: "aa.bb.cc" gives "aa.bb".
    jwt.signed_part = token.substr(0, b);
    jwt.signature = std::move(*s);
    return jwt;
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The RSA public key of a JWK's "n" and "e".
inline Pkey rsa_public_key(const nlohmann::json& jwk) {
    // A missing or non-string member throws from the JSON library, while bad base64url ends in a
    // null key.
    const auto n = b64url_decode(jwk.at("n").get<std::string>());
    const auto e = b64url_decode(jwk.at("e").get<std::string>());
    if (!n || !e) return nullptr;
    // JWK numbers are big-endian bytes, the order BN_bin2bn reads: an "e" of "AQAB" is 01 00 01,
    // or 65537.
    BIGNUM* bn_n = BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()),
                             static_cast<int>(n->size()), nullptr);
    BIGNUM* bn_e = BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()),
                             static_cast<int>(e->size()), nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn_n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bn_e);
    // The builder has only pointers to the two numbers until this call copies them, so they must
    // not be freed earlier.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // A failure falls through instead of returning, so that the frees below run on both ways out.
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bn_n);
    BN_free(bn_e);
    return Pkey(key);
}

// The algorithm is fixed here and not taken from the token's header, so "alg" has no influence on
// the result.
inline bool rs256_valid(const Jwt& jwt, EVP_PKEY* key) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
    // A mismatch gives 0 and other failures may give negative values, so only 1 may count as
    // valid.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(jwt.signature.data()),
                            jwt.signature.size(),
                            reinterpret_cast<const unsigned char*>(jwt.signed_part.data()),
                            jwt.signed_part.size()) == 1;
}

// Curl leaves + alone, so it becomes a space first. Done after the unescaping, this would also
// turn an escaped plus into a space: "a+b%2Bc" must give "a b+c".
inline std::string curl_unescape(std::string_view s) {
    std::string plus(s);
    for (char& c : plus)
        if (c == '+') c = ' ';
    int n = 0;
    char* out = curl_easy_unescape(nullptr, plus.data(), static_cast<int>(plus.size()), &n);
    // The length comes from curl, so a decoded %00 does not cut the string short.
    std::string r(out, static_cast<std::size_t>(n));
    curl_free(out);
    return r;
}

// A space becomes %20 here, not +, which curl_unescape reads back just as well.
inline std::string curl_escape(std::string_view s) {
    char* out = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
    std::string r(out);
    curl_free(out);
    return r;
}

// The query of an address as a list (a repeated name shows twice).
inline std::multimap<std::string, std::string> query_of(const std::string& url) {
    std::multimap<std::string, std::string> out;
    const std::size_t q = url.find('?');
    if (q == std::string::npos) return out;
    std::string_view rest = std::string_view(url).substr(q + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        // Only the first = separates: "a=b=c" gives a and "b=c". A name without = gets an empty
        // value, and "a=1&&b" also yields a pair with an empty name.
        out.emplace(curl_unescape(pair.substr(0, eq)),
                    eq == std::string_view::npos ? "" : curl_unescape(pair.substr(eq + 1)));
    }
    return out;
}

inline std::string form_of(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        // Works even after an empty name and value, since such a field still leaves "=" in the
        // output.
        if (!out.empty()) out += '&';
        out += curl_escape(k) + "=" + curl_escape(v);
    }
    return out;
}

}  // namespace pig::idp::test

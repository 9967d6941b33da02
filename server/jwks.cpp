/*
 * Turns a JWKS text into OpenSSL public keys and checks RS256 signatures with them. Parsing
 * filters the entries, decodes the modulus and exponent of the fitting ones and builds a key from
 * them; verifying looks that key up by its id. An entry that fails any step is dropped without
 * failing the document, so a parsed set may be empty.
 */
#include "jwks.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <nlohmann/json.hpp>

#include "jwt.hpp"

namespace pig::server {
namespace {

constexpr int kMinRsaBits = 2048;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn to_bn(const std::string& big_endian) {
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(big_endian.data()),
                        static_cast<int>(big_endian.size()), nullptr));
}

std::shared_ptr<EVP_PKEY> rsa_public_key(const std::string& n_b64, const std::string& e_b64) {
    const auto n_raw = base64url_decode(n_b64);
    const auto e_raw = base64url_decode(e_b64);
    // A field missing from the entry arrives as empty text, which decodes to an empty string and
    // not to nothing, hence the empty() tests. The usual exponent 65537, "AQAB", decodes to three
    // bytes.
    if (!n_raw || !e_raw || n_raw->empty() || e_raw->empty() || e_raw->size() > 8) return nullptr;
    const Bn n = to_bn(*n_raw);
    const Bn e = to_bn(*e_raw);
    // An RSA exponent shares no factor with an even number, so an even one cannot belong to a key.
    if (!n || !e || BN_num_bits(n.get()) < kMinRsaBits || !BN_is_odd(e.get())) return nullptr;

    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
    // The builder only refers to n and e until OSSL_PARAM_BLD_to_param copies them; both must live
    // until then.
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Absent and non-string members both give empty text, which parse() takes as "not stated" for
// "use" and "alg" but as unusable for "kid".
std::string field(const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<KeySet> KeySet::parse(std::string_view jwks_json) {
    // With exceptions off, malformed text gives a discarded value, which is not an object.
    const auto doc = nlohmann::json::parse(jwks_json, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto keys = doc.find("keys");
    if (keys == doc.end() || !keys->is_array()) return std::nullopt;
    KeySet out;
    for (const auto& k : *keys) {
        if (!k.is_object() || field(k, "kty") != "RSA") continue;
        const auto kid = field(k, "kid");
        const auto use = field(k, "use");
        const auto alg = field(k, "alg");
        // A key published for encryption, or for another algorithm, never checks a signature.
        if (kid.empty() || (!use.empty() && use != "sig") || (!alg.empty() && alg != "RS256")) {
            continue;
        }
        // When two usable entries share a "kid", the later one replaces the earlier.
        if (auto key = rsa_public_key(field(k, "n"), field(k, "e"))) out.keys_[kid] = key;
    }
    return out;
}

bool KeySet::verify_rs256(const std::string& kid, std::string_view signing_input,
                          std::string_view signature) const {
    const auto it = keys_.find(kid);
    if (it == keys_.end()) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, it->second.get()) != 1) {
        return false;
    }
    // The result is 1 for a match, 0 for a mismatch and may be negative on an error, so only 1
    // counts. RSA keys default to PKCS#1 v1.5 padding, which RS256 requires.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(signing_input.data()),
                            signing_input.size()) == 1;
}

}  // namespace pig::server

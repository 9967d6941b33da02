/*
 * Wraps OpenSSL for one RSA key: making or loading it, publishing its public half and signing
 * tokens with it. generate() and from_pem() both end in the private constructor, which checks the
 * key and computes the encoded modulus, exponent and key id once. jwks() and sign_jwt() then reuse
 * these strings, so the id in a token's header matches the published key. OpenSSL failures surface
 * as std::runtime_error through openssl_failure().
 */
#include "keys.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace pig::idp {
namespace {

[[noreturn]] void openssl_failure(const std::string& what) {
    // Takes the oldest queued error and then empties the queue, so that a later failure does not
    // report a leftover from this one. With no error queued, the message is `what` alone.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string detail;
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        detail = std::string(": ") + buf;
    }
    throw std::runtime_error(what + detail);
}

std::string big_endian(const EVP_PKEY* key, const char* param) {
    // Starting from null makes OpenSSL allocate the number, so it has to be freed here. The output
    // has no leading zero bytes, as a JWK requires: the exponent 65537 becomes the three bytes 01
    // 00 01.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, param, &bn) != 1) openssl_failure("cannot read the RSA key");
    std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes. For 32 bytes that is 45; the call returns 44, and dropping the single '=' leaves 43.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

std::string sha256(std::string_view bytes) {
    // The result is the 32 raw bytes of the digest, not hex text.
    std::string out(32, '\0');
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &len,
                   EVP_sha256(), nullptr) != 1)
        openssl_failure("SHA-256 failed");
    return out;
}

// The argument counts random bytes, not characters: 32 bytes make a token of 43 characters.
std::string random_token(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        openssl_failure("no strong random bytes");
    return base64url_encode(raw);
}

void SigningKey::Free::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

// key_ takes ownership before the checks, so a refused key is freed when the constructor throws.
// The id is hashed over e_ and n_, which therefore have to be set first.
SigningKey::SigningKey(std::unique_ptr<EVP_PKEY, Free> key) : key_(std::move(key)) {
    if (EVP_PKEY_get_base_id(key_.get()) != EVP_PKEY_RSA)
        throw std::runtime_error("the key is not an RSA key");
    if (EVP_PKEY_get_bits(key_.get()) < kMinBits)
        throw std::runtime_error("the RSA key has fewer than " + std::to_string(kMinBits) +
                                 " bits");
    n_ = base64url_encode(big_endian(key_.get(), OSSL_PKEY_PARAM_RSA_N));
    e_ = base64url_encode(big_endian(key_.get(), OSSL_PKEY_PARAM_RSA_E));
    // RFC 7638: the required members in lexicographic order, no blanks.
    kid_ = base64url_encode(sha256(R"({"e":")" + e_ + R"(","kty":"RSA","n":")" + n_ + R"("})"));
}

// A moved-from object holds a null key and can only be assigned to or destroyed.
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

SigningKey SigningKey::generate(int bits) {
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    if (key == nullptr) openssl_failure("cannot generate an RSA key");
    // A size below kMinBits is refused here by the constructor, after the key has been generated.
    return SigningKey(std::unique_ptr<EVP_PKEY, Free>(key));
}

SigningKey SigningKey::from_pem(std::string_view pem) {
    // The BIO reads straight from the caller's memory without copying it, so `pem` has to stay
    // valid until the key has been parsed.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) openssl_failure("out of memory");
    // No pass phrase callback: an encrypted key is refused instead of asking on the terminal.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(
        bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
    if (key == nullptr) openssl_failure("not a PEM private key");
    return SigningKey(std::unique_ptr<EVP_PKEY, Free>(key));
}

SigningKey SigningKey::from_pem_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return from_pem(text.str());
    } catch (const std::exception& e) {
        // Puts the file name in front of whatever from_pem() reports; an empty file also ends up
        // here, as text that is not a PEM key.
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

int SigningKey::bits() const {
    return EVP_PKEY_get_bits(key_.get());
}

nlohmann::json SigningKey::jwks() const {
    // Only the modulus and the exponent are taken from the key, so no private part gets into the
    // set. json::array makes "keys" a list even with its single entry.
    return {{"keys", nlohmann::json::array({{{"kty", "RSA"},
                                             {"use", "sig"},
                                             {"alg", "RS256"},
                                             {"kid", kid_},
                                             {"n", n_},
                                             {"e", e_}}})}};
}

std::string SigningKey::sign_jwt(const nlohmann::json& claims) const {
    const nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid_}};
    // The signature covers this exact text, dots and encoding included, and the same string is
    // returned in front of it. Dumping the claims a second time is therefore never needed.
    const std::string input =
        base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx) openssl_failure("out of memory");
    // The context belongs to ctx and is released with it, so it must not be freed separately.
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        openssl_failure("cannot start signing");
    std::size_t len = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    // The first call, without a buffer, only asks for the largest size; the second signs and sets
    // the real length. A 2048-bit key gives 256 bytes, which become 342 characters.
    if (EVP_DigestSign(ctx.get(), nullptr, &len, data, input.size()) != 1)
        openssl_failure("cannot sign");
    std::string signature(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &len, data,
                       input.size()) != 1)
        openssl_failure("cannot sign");
    signature.resize(len);
    return input + "." + base64url_encode(signature);
}

}  // namespace pig::idp

// The provider's signing key (RSA, RS256) and the encodings around it: base64url, SHA-256,
// random tokens, the public key as a JWK set, signed JWTs.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using EVP_PKEY = struct evp_pkey_st;

namespace pig::idp {

// Without padding (RFC 7515).
std::string base64url_encode(std::string_view bytes);
std::string sha256(std::string_view bytes);
// `bytes` strong random bytes, base64url. Throws std::runtime_error when none can be had.
std::string random_token(std::size_t bytes);

// An RSA private key of at least 2048 bits. The key id is the RFC 7638 thumbprint, so the
// same key has the same id in every run.
class SigningKey {
  public:
    static constexpr int kMinBits = 2048;

    static SigningKey generate(int bits = kMinBits);
    // A PEM private key (PKCS#1 or PKCS#8). Throws std::runtime_error when it is not a usable
    // RSA private key.
    static SigningKey from_pem(std::string_view pem);
    static SigningKey from_pem_file(const std::filesystem::path& file);

    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    const std::string& kid() const { return kid_; }
    int bits() const;
    nlohmann::json jwks() const;  // {"keys":[ the public key ]}
    // A compact JWT of the claims, header {"alg":"RS256","typ":"JWT","kid":...}.
    std::string sign_jwt(const nlohmann::json& claims) const;

  private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    explicit SigningKey(std::unique_ptr<EVP_PKEY, Free> key);

    std::unique_ptr<EVP_PKEY, Free> key_;
    std::string n_, e_, kid_;  // base64url
};

}  // namespace pig::idp

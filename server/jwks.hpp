// An identity provider's published signing keys (a JWKS document) and the RS256 check of a
// token's signature with one of them. Only RSA signing keys of 2048 bits or more are kept.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace pig::server {

class KeySet {
  public:
    // The RSA keys of a JWKS document, by "kid". Nothing when the text is not a JWKS object;
    // entries that are not usable RS256 signing keys are skipped.
    static std::optional<KeySet> parse(std::string_view jwks_json);

    bool has(const std::string& kid) const { return keys_.count(kid) != 0; }
    std::size_t size() const { return keys_.size(); }
    // True when the key named `kid` signed `signing_input` with RS256 as `signature`.
    bool verify_rs256(const std::string& kid, std::string_view signing_input,
                      std::string_view signature) const;

  private:
    std::map<std::string, std::shared_ptr<EVP_PKEY>> keys_;
};

}  // namespace pig::server

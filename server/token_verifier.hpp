// Checks the identity token of an external sign-in and says whose it is. Two kinds are taken:
//  - RS256 ID tokens of a configured provider (issuer, audience, signing key by "kid", times,
//    nonce present and never seen before while the token lives);
//  - HS256 tokens signed with the server's own key (the test provider), checked as before, but
//    never for the issuer of a configured RS256 provider.
// Anything else ("none", another algorithm, an RS256 token of an unknown issuer) is refused.
//
// Thread-safe. A provider's keys are loaded on its first token and again when a token names a
// key they lack (at most once per JwksFetch::min_reload_seconds); that load may wait up to the
// fetch time-out, so callers run verify() outside any lock that others wait for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jwks.hpp"
#include "jwt.hpp"
#include "providers.hpp"

namespace pig::server {

class TokenVerifier {
  public:
    // Where a provider's JWKS text comes from: its file or its address. Replaceable in tests.
    using KeySource = std::function<std::optional<std::string>(const ProviderSettings&)>;

    TokenVerifier(JwtSettings hs256, std::vector<ProviderSettings> providers, JwksFetch fetch,
                  KeySource source = {});
    ~TokenVerifier();

    // Whether any kind of token can be accepted at all.
    bool enabled() const;
    std::optional<JwtIdentity> verify(std::string_view token, std::int64_t now_unix);

    // How many times keys were loaded (tests).
    std::size_t key_loads() const;

  private:
    struct Provider;
    std::optional<JwtIdentity> verify_rs256(Provider& p, std::string_view token,
                                            std::string_view kid, std::int64_t now_unix);

    JwtSettings hs256_;
    JwksFetch fetch_;
    KeySource source_;
    std::vector<std::unique_ptr<Provider>> providers_;
};

// The default key source: the file when one is set, else a bounded GET of the address.
std::optional<std::string> load_jwks(const ProviderSettings& provider, const JwksFetch& fetch);

}  // namespace pig::server

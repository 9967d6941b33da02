// Verification of the identity token of an external sign-in: a JWT in compact form signed
// with HS256. Only HS256 is accepted (never "none", never another algorithm); the key is a
// server setting, and without one every token is refused.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pig::server {

struct JwtSettings {
    std::string hs256_key;  // empty: external sign-in refused
    std::string issuer;     // checked against "iss" when not empty
    std::string audience;   // checked against "aud" when not empty
    std::int64_t leeway_seconds = 60;
    // The longest life a token may claim, from "iat" (or from now without one), for every kind
    // of token the server takes: a stolen one is good for no longer than this.
    std::int64_t max_lifetime_seconds = 24 * 60 * 60;
};

// Clock skew tolerated on the time claims; configuration may not ask for more.
inline constexpr std::int64_t kMaxLeewaySeconds = 300;

// The time claims of a token: "exp" required, not past; "nbf" and "iat", when present, not in
// the future; each a finite number of seconds between 1970 and 9999; "exp" no later than
// `max_lifetime` after "iat" (after now when there is no "iat"). The leeway is taken as at most
// kMaxLeewaySeconds. Returns "exp" in whole seconds.
std::optional<std::int64_t> check_token_times(const nlohmann::json& claims, std::int64_t now_unix,
                                              std::int64_t leeway, std::int64_t max_lifetime);

struct JwtIdentity {
    std::string subject;  // "sub"
    std::string issuer;   // "iss", may be empty
};

// The identity carried by a valid token; nothing when the token is malformed, badly signed,
// expired, not yet valid, for another issuer or audience, or when no key is configured.
std::optional<JwtIdentity> verify_jwt(std::string_view token, const JwtSettings& settings,
                                      std::int64_t now_unix);

// For tests and the client's stand-in authentication service: a signed token of the claims.
std::string sign_jwt_hs256(std::string_view claims_json, std::string_view key);

std::optional<std::string> base64url_decode(std::string_view in);
std::string base64url_encode(std::string_view in);

}  // namespace pig::server

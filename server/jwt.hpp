// Verification of the identity token of an external sign-in: a JWT in compact form signed
// with HS256. Only HS256 is accepted (never "none", never another algorithm); the key is a
// server setting, and without one every token is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pig::server {

struct JwtSettings {
    std::string hs256_key;  // empty: external sign-in refused
    std::string issuer;     // checked against "iss" when not empty
    std::string audience;   // checked against "aud" when not empty
    std::int64_t leeway_seconds = 60;
};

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

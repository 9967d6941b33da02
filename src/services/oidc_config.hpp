// Where the desktop sign-in goes: one OpenID Connect provider per button (google, apple, test).
// The resource "Config/auth" gives them; `pig --provider test=URL[#login_hint]` adds or replaces
// one for the run. An empty client id leaves its button out. Endpoints left empty are found by
// discovery (issuer + "/.well-known/openid-configuration") when the flow starts.
//
//   {"timeout_seconds": 300,
//    "providers": {"google": {"issuer": "...", "client_id": "...",
//                             "authorization_endpoint": "...", "token_endpoint": "...",
//                             "scopes": "openid email profile", "login_hint": ""}, ...}}
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pig::services {

struct OidcProvider {
    std::string issuer;
    std::string client_id;
    std::string authorization_endpoint;
    std::string token_endpoint;
    std::string scopes = "openid email profile";
    std::string login_hint;
    double timeout_seconds = 300;  // the whole wait for the browser

    bool configurato() const { return !client_id.empty() && !issuer.empty(); }
};

inline constexpr const char* kProviderGoogle = "google";
inline constexpr const char* kProviderApple = "apple";
inline constexpr const char* kProviderTest = "test";
inline constexpr const char* kClientIdTest = "pig-desktop";

// Google's and Apple's published endpoints with empty client ids; no test provider.
std::map<std::string, OidcProvider> provider_predefiniti();
// The defaults, overlaid by the resource (logged and skipped when unusable), then the override.
std::map<std::string, OidcProvider> provider_configurati();

// "test=http://127.0.0.1:PORT[#login_hint]": the test provider with client id "pig-desktop" and
// discovery. None for anything else (another name, not http(s), no host).
std::optional<OidcProvider> parse_provider_option(std::string_view text);
void set_provider_override(std::string nome, OidcProvider p);
void clear_provider_override();

// Fills the empty endpoints from the issuer's discovery document. Throws std::runtime_error.
void scopri_endpoint(OidcProvider& p);

}  // namespace pig::services

// The OpenID Connect provider's endpoints, apart from any socket: discovery, the public keys,
// the authorization endpoint that signs in a named test user without a form, and the token
// endpoint of the authorization code flow with PKCE (S256 only).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http.hpp"
#include "keys.hpp"

namespace pig::idp {

// The user name that /authorize refuses with access_denied, so clients can try that path.
inline constexpr std::string_view kDenyUser = "deny";

struct ProviderSettings {
    std::string issuer;  // the endpoints are below it
    std::vector<std::string> client_ids;
    std::chrono::seconds id_token_lifetime{3600};
    std::chrono::seconds code_lifetime{60};
};

// Redirect addresses are only those of a native client's own loopback listener: http, host
// 127.0.0.1, localhost or [::1], an optional port, no user part, no fragment.
bool is_loopback_redirect(std::string_view uri);
// 1 to 64 characters of A-Z a-z 0-9 . _ -
bool is_valid_user_name(std::string_view name);
// An issuer: an http or https address without query or fragment.
bool is_valid_issuer(std::string_view issuer);

class Provider {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The key is borrowed and must outlive the provider.
    Provider(
        ProviderSettings settings, const SigningKey& key,
        Clock now = [] { return std::chrono::system_clock::now(); });

    Response handle(const Request& request);

    nlohmann::json discovery() const;

  private:
    struct Grant {
        std::string client_id;
        std::string redirect_uri;
        std::string code_challenge;
        std::string user;
        std::string nonce;
        bool has_nonce = false;
        std::chrono::system_clock::time_point expires;
    };

    Response authorize(const Request& request);
    Response token(const Request& request);
    bool known_client(std::string_view id) const;
    void drop_expired();

    ProviderSettings settings_;
    std::string base_;  // the issuer without a trailing '/'
    const SigningKey& key_;
    Clock now_;
    std::unordered_map<std::string, Grant> codes_;  // by code
};

}  // namespace pig::idp

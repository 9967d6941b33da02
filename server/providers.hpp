// The identity providers whose RS256 ID tokens an external sign-in may present. Each is trusted
// for one issuer and one or more audiences (the app's client ids); its keys come from a JWKS
// address or a JWKS file. A provider without an audience is switched off.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pig::server {

struct ProviderSettings {
    std::string issuer;                  // exactly the tokens' "iss"
    std::vector<std::string> audiences;  // a token's "aud" must name one; empty: switched off
    std::string jwks_uri;                // http(s) address of the keys, fetched and cached
    std::string jwks_file;               // or a local file (read instead of the address)
    bool require_nonce = true;           // tokens must carry a non-empty "nonce"
    std::int64_t leeway_seconds = 60;    // for exp, nbf and iat

    bool enabled() const { return !audiences.empty() && (!jwks_uri.empty() || !jwks_file.empty()); }
};

struct JwksFetch {
    std::chrono::milliseconds timeout{5000};
    std::size_t max_bytes = 256 * 1024;
    // A token naming an unknown key loads the keys again, at most this often per provider.
    std::int64_t min_reload_seconds = 60;
};

// Google's and Apple's published issuers and key addresses, switched off (no audience).
std::vector<ProviderSettings> default_providers();

// Applies `update` to the provider of the same issuer in `list`, or appends it. Only the fields
// that `given` names are taken from `update`.
struct ProviderFields {
    bool audiences = false, jwks_uri = false, jwks_file = false, require_nonce = false,
         leeway = false;
};
void merge_provider(std::vector<ProviderSettings>& list, const ProviderSettings& update,
                    const ProviderFields& given);

}  // namespace pig::server

/*
 * Supplies the built-in identity providers and overlays configured settings on such a list,
 * matching entries by issuer.
 */
#include "providers.hpp"

namespace pig::server {

std::vector<ProviderSettings> default_providers() {
    ProviderSettings google;
    google.issuer = "https://accounts.google.com";
    google.jwks_uri = "https://www.googleapis.com/oauth2/v3/certs";
    ProviderSettings apple;
    apple.issuer = "https://appleid.apple.com";
    apple.jwks_uri = "https://appleid.apple.com/auth/keys";
    return {google, apple};
}

void merge_provider(std::vector<ProviderSettings>& list, const ProviderSettings& update,
                    const ProviderFields& given) {
    ProviderSettings* target = nullptr;
    for (auto& p : list) {
        if (p.issuer == update.issuer) target = &p;
    }
    if (!target) {
        // A new entry starts from the struct's defaults, so a field not given keeps them, for
        // instance a leeway of 60 seconds.
        list.push_back(ProviderSettings{});
        // Taken after push_back, which may move the elements.
        target = &list.back();
        target->issuer = update.issuer;
    }
    if (given.audiences) target->audiences = update.audiences;
    if (given.jwks_uri) target->jwks_uri = update.jwks_uri;
    if (given.jwks_file) target->jwks_file = update.jwks_file;
    if (given.require_nonce) target->require_nonce = update.require_nonce;
    if (given.leeway) target->leeway_seconds = update.leeway_seconds;
}

}  // namespace pig::server

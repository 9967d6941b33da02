// Sections: reading a token; the RS256 check; the verifier.
#include "token_verifier.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "http_get.hpp"
#include "log/log.hpp"

namespace pig::server {

using nlohmann::json;
using pig::log::log_info;

namespace {

// Checked before any decoding, so an oversized token costs no base64 or JSON work.
constexpr std::size_t kMaxToken = 8192;

// ---- reading a token

struct Parts {
    // A view into the caller's token, which must outlive this struct. The signature covers these
    // exact encoded bytes, not the decoded JSON.
    std::string_view signing_input;  // header.payload
    std::string signature;
    json header;
    json claims;
};

std::optional<Parts> split(std::string_view token) {
    if (token.size() > kMaxToken) return std::nullopt;
    const auto d1 = token.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    const auto d2 = token.find('.', d1 + 1);
    // Exactly two dots are required. For "a.b.c" d1 is 1 and d2 is 3, so the signed part is "a.b"
    // and the signature text is "c".
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto header = base64url_decode(token.substr(0, d1));
    const auto payload = base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
    auto signature = base64url_decode(token.substr(d2 + 1));
    if (!header || !payload || !signature) return std::nullopt;
    Parts p;
    p.signing_input = token.substr(0, d2);
    p.signature = std::move(*signature);
    // With exceptions turned off, bad JSON yields a discarded value, which the is_object() test
    // below rejects.
    p.header = json::parse(*header, nullptr, false);
    p.claims = json::parse(*payload, nullptr, false);
    if (!p.header.is_object() || !p.claims.is_object()) return std::nullopt;
    return p;
}

// A missing key and a value of another type both give an empty string, so callers treat empty as
// absent.
std::string text_of(const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The claim may be one string or an array, where a single match is enough and non-string elements
// are skipped. An empty audience list matches nothing.
bool audience_matches(const json& claims, const std::vector<std::string>& audiences) {
    const auto aud = claims.find("aud");
    if (aud == claims.end()) return false;
    auto known = [&](const json& a) {
        if (!a.is_string()) return false;
        for (const auto& want : audiences) {
            if (a.get<std::string>() == want) return true;
        }
        return false;
    };
    if (aud->is_string()) return known(*aud);
    if (aud->is_array()) {
        for (const auto& a : *aud) {
            if (known(a)) return true;
        }
    }
    return false;
}

}  // namespace

// A configured file takes precedence over the URI, with no fallback to the URI when the file
// cannot be used.
std::optional<std::string> load_jwks(const ProviderSettings& provider, const JwksFetch& fetch) {
    if (!provider.jwks_file.empty()) {
        std::ifstream in(provider.jwks_file, std::ios::binary);
        if (!in) {
            log_info("keys of {}: cannot read {}", provider.issuer, provider.jwks_file);
            return std::nullopt;
        }
        std::string body;
        // One spare byte reveals an oversized file without reading all of it. With a limit of
        // 1000, a 5000-byte file fills 1001 bytes and is refused, while one of exactly 1000 is
        // kept whole.
        body.resize(fetch.max_bytes + 1);
        in.read(body.data(), static_cast<std::streamsize>(body.size()));
        body.resize(static_cast<std::size_t>(in.gcount()));
        if (body.size() > fetch.max_bytes) {
            log_info("keys of {}: {} is larger than {} bytes", provider.issuer, provider.jwks_file,
                     fetch.max_bytes);
            return std::nullopt;
        }
        return body;
    }
    std::string error;
    auto body = http_get(provider.jwks_uri, {fetch.timeout, fetch.max_bytes}, &error);
    if (!body) log_info("keys of {}: {}: {}", provider.issuer, provider.jwks_uri, error);
    return body;
}

// ---- the verifier

struct TokenVerifier::Provider {
    // Set in the constructor and not changed afterwards, so it is read without the mutex; the
    // fields below need it.
    ProviderSettings settings;
    std::mutex mutex;  // held while the keys load, so one load serves every waiting token
    std::optional<KeySet> keys;
    // Time of the last attempt, whether or not it brought keys.
    std::optional<std::int64_t> last_load;
    std::size_t loads = 0;
    std::unordered_map<std::string, std::int64_t> nonces;  // nonce -> when it may be forgotten
    std::int64_t next_prune = 0;
};

TokenVerifier::TokenVerifier(JwtSettings hs256, std::vector<ProviderSettings> providers,
                             JwksFetch fetch, KeySource source)
    : hs256_(std::move(hs256)), fetch_(fetch), source_(std::move(source)) {
    if (!source_) {
        // Captures fetch by value, so the default source does not depend on this object's members.
        source_ = [fetch](const ProviderSettings& p) { return load_jwks(p, fetch); };
    }
    for (auto& s : providers) {
        // Held by pointer because the mutex makes a Provider immovable.
        auto p = std::make_unique<Provider>();
        p->settings = std::move(s);
        providers_.push_back(std::move(p));
    }
}

TokenVerifier::~TokenVerifier() = default;

bool TokenVerifier::enabled() const {
    if (!hs256_.hs256_key.empty()) return true;
    for (const auto& p : providers_) {
        if (p->settings.enabled()) return true;
    }
    return false;
}

// Counts attempts, failed ones included. Taking each mutex means this can wait for a load in
// progress.
std::size_t TokenVerifier::key_loads() const {
    std::size_t n = 0;
    for (const auto& p : providers_) {
        std::lock_guard lock(p->mutex);
        n += p->loads;
    }
    return n;
}

std::optional<JwtIdentity> TokenVerifier::verify(std::string_view token, std::int64_t now_unix) {
    const auto parts = split(token);
    if (!parts) return std::nullopt;
    const auto alg = text_of(parts->header, "alg");
    // Read before the signature is checked only to choose the key; trusted only after it.
    const auto iss = text_of(parts->claims, "iss");
    if (alg == "HS256") {
        // The server's own key never speaks for a real provider's users.
        for (const auto& p : providers_) {
            // Disabled providers are compared too, so switching one off does not open its issuer
            // name to HS256 tokens.
            if (p->settings.issuer == iss) return std::nullopt;
        }
        return verify_jwt(token, hs256_, now_unix);
    }
    // Any other algorithm, "none" included, ends here.
    if (alg != "RS256") return std::nullopt;
    const auto kid = text_of(parts->header, "kid");
    if (kid.empty()) return std::nullopt;
    for (auto& p : providers_) {
        if (p->settings.issuer == iss && p->settings.enabled()) {
            return verify_rs256(*p, token, kid, now_unix);
        }
    }
    return std::nullopt;
}

// ---- the RS256 check

std::optional<JwtIdentity> TokenVerifier::verify_rs256(Provider& p, std::string_view token,
                                                       std::string_view kid_view,
                                                       std::int64_t now_unix) {
    const auto parts = split(token);
    if (!parts) return std::nullopt;
    const std::string kid(kid_view);
    const auto& s = p.settings;

    // Held to the end, so that looking up a nonce and recording it is one step: of two
    // simultaneous copies of a token, one finds the other's entry.
    std::lock_guard lock(p.mutex);
    const bool known = p.keys && p.keys->has(kid);
    // An unknown key id triggers a reload, which picks up newly published keys, but made-up ids
    // cannot force one each time. With a minimum of 300 seconds and a load at 1000, an unknown id
    // at 1200 uses the old keys and one at 1300 loads again.
    if (!known && (!p.last_load || now_unix - *p.last_load >= fetch_.min_reload_seconds)) {
        // Set before the attempt, so a failing source is also held to the interval.
        p.last_load = now_unix;
        ++p.loads;
        if (const auto body = source_(s)) {
            // The old keys are replaced only after a successful parse; a failed load leaves them
            // in use.
            if (auto keys = KeySet::parse(*body)) {
                p.keys = std::move(*keys);
                log_info("keys of {}: {} signing key(s)", s.issuer, p.keys->size());
            } else {
                log_info("keys of {}: not a JWKS document", s.issuer);
            }
        }
    }
    if (!p.keys || !p.keys->verify_rs256(kid, parts->signing_input, parts->signature)) {
        return std::nullopt;
    }

    const auto& claims = parts->claims;
    if (text_of(claims, "iss") != s.issuer || !audience_matches(claims, s.audiences)) {
        return std::nullopt;
    }
    const auto sub = text_of(claims, "sub");
    if (sub.empty()) return std::nullopt;
    // The lifetime cap comes from the HS256 settings and applies to provider tokens too, while the
    // leeway is the provider's own.
    const auto exp =
        check_token_times(claims, now_unix, s.leeway_seconds, hs256_.max_lifetime_seconds);
    if (!exp) return std::nullopt;
    const auto nonce_it = claims.find("nonce");
    // text_of() would turn a non-string nonce into an empty one, and the replay check would then
    // be skipped.
    if (nonce_it != claims.end() && !nonce_it->is_string()) return std::nullopt;
    const auto nonce = text_of(claims, "nonce");
    if (s.require_nonce && nonce.empty()) return std::nullopt;
    if (!nonce.empty()) {
        // Pruning walks the whole map, so it runs at most once every 60 seconds.
        if (now_unix >= p.next_prune) {
            for (auto it = p.nonces.begin(); it != p.nonces.end();) {
                it = it->second < now_unix ? p.nonces.erase(it) : std::next(it);
            }
            p.next_prune = now_unix + 60;
        }
        const auto seen = p.nonces.find(nonce);
        // The time is compared as well, because an expired entry can linger until the next
        // pruning.
        if (seen != p.nonces.end() && seen->second >= now_unix) return std::nullopt;  // replay
        // Recorded after the other checks, so a refused token does not use up its nonce. With an
        // expiry of 1000 and a leeway of 60, the entry blocks reuse through 1060.
        p.nonces[nonce] = *exp + s.leeway_seconds;
    }
    JwtIdentity id;
    id.subject = sub;
    id.issuer = s.issuer;
    return id;
}

}  // namespace pig::server

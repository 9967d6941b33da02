/*
 * Answers requests for the provider's endpoints with no knowledge of sockets: handle() picks the
 * endpoint by path, then checks the method. A sign-in takes two requests, which meet in codes_:
 * authorize() stores a grant under a random code and sends that code back in a redirect, and
 * token() takes the grant out again, checks it against the request and signs the ID token. Expired
 * grants are swept at both steps, with time read from the injected clock. The checks on redirect
 * addresses, user names and issuers are free functions, so callers can apply them before a
 * provider exists.
 */
#include "provider.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

namespace pig::idp {
namespace {

// The size test must come first, because std::equal reads as many characters from b as a has. The
// casts matter too: std::tolower is undefined for a negative char.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool valid_port(std::string_view port) {
    // At most five digits keeps the value at 99999 or less, so the sum below cannot overflow. "0"
    // and "65536" then fail the range test, while "00080" passes as 80.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// 43 to 128 characters of A-Z a-z 0-9 - . _ ~ (RFC 7636 code_verifier).
bool valid_verifier(std::string_view v) {
    if (v.size() < 43 || v.size() > 128) return false;
    return std::all_of(v.begin(), v.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
               c == '~';
    });
}

// The S256 challenge is the base64url of a SHA-256: exactly 43 characters of that alphabet.
bool valid_s256_challenge(std::string_view c) {
    // A SHA-256 has 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters, with no
    // '=' padding.
    return c.size() == 43 && std::all_of(c.begin(), c.end(), [](char ch) {
               return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_';
           });
}

// Null means the parameter is absent, which differs from present but empty. The pointer refers
// into the map and is valid only as long as the map is.
const std::string* find(const std::map<std::string, std::string>& m, const std::string& k) {
    const auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

Response json_response(int status, const nlohmann::json& body) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = body.dump() + "\n";
    return r;
}

// Token endpoint answers are never cached (RFC 6749 5.1).
Response token_error(int status, std::string_view error, std::string_view description) {
    Response r = json_response(status, {{"error", error}, {"error_description", description}});
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("Pragma", "no-cache");
    return r;
}

// A 405 answer has to name the accepted methods in an Allow header.
Response method_not_allowed(std::string_view allowed) {
    Response r = text_response(405, "method not allowed");
    r.headers.emplace_back("Allow", std::string(allowed));
    return r;
}

}  // namespace

bool is_loopback_redirect(std::string_view uri) {
    // The address ends up in a Location header, where spaces and control characters have no place.
    // A backslash is refused because some URL parsers read it as '/', which would move the end of
    // the host, and '#' because parameters added after it would land in the fragment.
    for (char c : uri)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '#')
            return false;
    constexpr std::string_view scheme = "http://";
    if (uri.size() < scheme.size() || !iequals(uri.substr(0, scheme.size()), scheme)) return false;
    uri.remove_prefix(scheme.size());
    // An address with neither path nor query gives npos, and substr then takes all that is left.
    const std::size_t end = uri.find_first_of("/?");
    const std::string_view authority = uri.substr(0, end);
    if (authority.find('@') != std::string_view::npos) return false;

    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    // An IPv6 host has colons of its own, so the port is looked for only after the closing
    // bracket, and nothing but ":port" may follow it.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            has_port = true;
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        has_port = true;
        port = authority.substr(colon + 1);
    }
    // has_port tells "localhost" from "localhost:". The first has no port and passes; the second
    // has an empty one and is refused.
    if (has_port && !valid_port(port)) return false;
    return host == "127.0.0.1" || host == "[::1]" || iequals(host, "localhost");
}

// token() puts the name unescaped into the subject and the e-mail address, so this set leaves out
// '@', '|' and spaces.
bool is_valid_user_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

bool is_valid_issuer(std::string_view issuer) {
    // On a short text substr gives what there is, so no length test is needed. Unlike the redirect
    // check, the scheme must be in lower case here.
    const bool http = issuer.substr(0, 7) == "http://";
    const bool https = issuer.substr(0, 8) == "https://";
    if (!http && !https) return false;
    const std::string_view rest = issuer.substr(http ? 7 : 8);
    if (rest.empty() || rest.front() == '/') return false;
    for (char c : issuer)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '?' || c == '#' ||
            c == '"' || c == '\\')
            return false;
    return true;
}

Provider::Provider(ProviderSettings settings, const SigningKey& key, Clock now)
    : settings_(std::move(settings)), key_(key), now_(std::move(now)) {
    // The issuer stays exactly as given (tokens must carry it so); only the endpoints below it
    // are built without a doubled '/'.
    base_ = settings_.issuer;
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

// Clients compare this issuer with the "iss" claim character by character, so both come from
// settings_.issuer and not from base_. The lists describe what authorize() and token() accept and
// which claims token() writes; a change there needs the matching change here.
nlohmann::json Provider::discovery() const {
    const std::string& base = base_;
    return {
        {"issuer", settings_.issuer},
        {"authorization_endpoint", base + "/authorize"},
        {"token_endpoint", base + "/token"},
        {"jwks_uri", base + "/jwks"},
        {"response_types_supported", {"code"}},
        {"grant_types_supported", {"authorization_code"}},
        {"code_challenge_methods_supported", {"S256"}},
        {"id_token_signing_alg_values_supported", {"RS256"}},
        {"subject_types_supported", {"public"}},
        {"token_endpoint_auth_methods_supported", {"none"}},
        {"scopes_supported", {"openid", "profile", "email"}},
        {"claims_supported", {"iss", "aud", "sub", "name", "email", "iat", "exp", "nonce"}},
    };
}

// Paths are compared exactly, so "/token/" is not found. A known path with the wrong method gets
// 405 rather than 404, and that includes HEAD.
Response Provider::handle(const Request& request) {
    if (request.path == "/.well-known/openid-configuration" || request.path == "/jwks") {
        if (request.method != "GET") return method_not_allowed("GET");
        return json_response(200, request.path == "/jwks" ? key_.jwks() : discovery());
    }
    if (request.path == "/authorize") {
        if (request.method != "GET") return method_not_allowed("GET");
        return authorize(request);
    }
    if (request.path == "/token") {
        if (request.method != "POST") return method_not_allowed("POST");
        return token(request);
    }
    return text_response(404, "not found");
}

bool Provider::known_client(std::string_view id) const {
    return std::find(settings_.client_ids.begin(), settings_.client_ids.end(), id) !=
           settings_.client_ids.end();
}

// A grant is already dead at its expiry instant: with a lifetime of 60 seconds, a code issued at
// 12:00:00 is gone at 12:01:00. Sweeping on each use, instead of by a timer, also clears codes
// that no client ever redeemed.
void Provider::drop_expired() {
    const auto now = now_();
    std::erase_if(codes_, [now](const auto& entry) { return entry.second.expires <= now; });
}

Response Provider::authorize(const Request& request) {
    const auto params = parse_form(request.query);
    if (!params) return text_response(400, "malformed or repeated parameters");
    // The client and the redirect address are settled before anything else. Until both are
    // accepted, errors are answered directly with 400; from then on they travel to the client
    // through the redirect.
    const std::string* client_id = find(*params, "client_id");
    if (client_id == nullptr || !known_client(*client_id))
        return text_response(400, "unknown client_id");
    const std::string* redirect_uri = find(*params, "redirect_uri");
    // Never redirect to an address that is not the client's own loopback listener.
    if (redirect_uri == nullptr || !is_loopback_redirect(*redirect_uri))
        return text_response(400, "redirect_uri must be a loopback http address");

    const std::string* state = find(*params, "state");
    auto redirect = [&](std::vector<std::pair<std::string, std::string>> fields) {
        if (state != nullptr) fields.emplace_back("state", *state);
        std::string location = *redirect_uri;
        char sep = location.find('?') == std::string::npos ? '?' : '&';
        for (const auto& [name, value] : fields) {
            location += sep + name + "=" + percent_encode(value);
            sep = '&';
        }
        Response r;
        r.status = 302;
        r.headers.emplace_back("Location", location);
        r.headers.emplace_back("Cache-Control", "no-store");
        return r;
    };
    auto error = [&](std::string_view code, std::string_view description) {
        return redirect(
            {{"error", std::string(code)}, {"error_description", std::string(description)}});
    };

    const std::string* response_type = find(*params, "response_type");
    if (response_type == nullptr) return error("invalid_request", "response_type is missing");
    if (*response_type != "code")
        return error("unsupported_response_type", "only response_type=code is supported");
    const std::string* method = find(*params, "code_challenge_method");
    const std::string* challenge = find(*params, "code_challenge");
    // An absent method is refused as well, since PKCE then defaults to "plain", which this
    // endpoint does not support.
    if (method == nullptr || *method != "S256" || challenge == nullptr ||
        !valid_s256_challenge(*challenge))
        return error("invalid_request", "PKCE with code_challenge_method=S256 is required");
    const std::string* user = find(*params, "login_hint");
    if (user == nullptr || !is_valid_user_name(*user))
        return error("invalid_request", "login_hint must name the test user");
    // Tested after the other checks, so a client sees access_denied only for a request that would
    // otherwise have succeeded. No grant is stored.
    if (*user == kDenyUser) return error("access_denied", "the user refused");

    drop_expired();
    // The values follow the order of Grant's fields. The first four are all strings, so reordering
    // the struct would still compile and silently swap them.
    Grant grant{
        *client_id, *redirect_uri, *challenge, *user, {}, false, now_() + settings_.code_lifetime};
    // The flag keeps an empty nonce apart from none: "nonce=" is echoed in the token as an empty
    // claim, a missing one leaves the claim out.
    if (const std::string* nonce = find(*params, "nonce")) {
        grant.nonce = *nonce;
        grant.has_nonce = true;
    }
    std::string code = random_token(32);
    codes_.emplace(code, std::move(grant));
    return redirect({{"code", std::move(code)}});
}

Response Provider::token(const Request& request) {
    // Parameters of the media type are cut off, so "application/x-www-form-urlencoded ;
    // charset=UTF-8" is accepted. A missing header becomes an empty text and fails the comparison.
    std::string type = request.header("content-type").value_or("");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    if (!iequals(type, "application/x-www-form-urlencoded"))
        return token_error(400, "invalid_request",
                           "the body must be application/x-www-form-urlencoded");
    const auto params = parse_form(request.body);
    if (!params) return token_error(400, "invalid_request", "malformed or repeated parameters");
    const std::string* grant_type = find(*params, "grant_type");
    if (grant_type == nullptr) return token_error(400, "invalid_request", "grant_type is missing");
    if (*grant_type != "authorization_code")
        return token_error(400, "unsupported_grant_type", "only authorization_code is supported");
    const std::string* code = find(*params, "code");
    const std::string* redirect_uri = find(*params, "redirect_uri");
    const std::string* client_id = find(*params, "client_id");
    if (code == nullptr || redirect_uri == nullptr || client_id == nullptr)
        return token_error(400, "invalid_request", "code, redirect_uri and client_id are required");
    // Everything refused up to here leaves the code unspent, so a client that sent an incomplete
    // request can still redeem it within its lifetime.
    if (!known_client(*client_id)) return token_error(400, "invalid_client", "unknown client_id");

    // Sweeping first means that a code found below is still live and needs no time check of its
    // own.
    drop_expired();
    const auto it = codes_.find(*code);
    if (it == codes_.end())
        return token_error(400, "invalid_grant", "unknown, used or expired code");
    // A code is spent by its first presentation, right or wrong, so a verifier cannot be
    // guessed over several tries.
    const Grant grant = std::move(it->second);
    // The grant has to be moved out before this, because erase destroys the entry and invalidates
    // the iterator.
    codes_.erase(it);
    if (grant.client_id != *client_id || grant.redirect_uri != *redirect_uri)
        return token_error(400, "invalid_grant",
                           "the code was issued to another client or address");
    const std::string* verifier = find(*params, "code_verifier");
    if (verifier == nullptr || !valid_verifier(*verifier))
        return token_error(400, "invalid_grant", "code_verifier is missing or malformed");
    // The client sent this hash as its challenge at the start and shows the verifier only now,
    // which ties the two requests to the same client.
    const std::string expected = base64url_encode(sha256(*verifier));
    // The sizes are compared first because CRYPTO_memcmp reads that many bytes from both sides.
    // Its running time does not depend on where they differ.
    if (expected.size() != grant.code_challenge.size() ||
        CRYPTO_memcmp(expected.data(), grant.code_challenge.data(), expected.size()) != 0)
        return token_error(400, "invalid_grant", "code_verifier does not match code_challenge");

    // Token times are whole seconds since 1970, with the fraction dropped. At 1700000000.9 and a
    // lifetime of 3600, iat is 1700000000 and exp is 1700003600.
    const auto iat = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch());
    nlohmann::json claims = {
        {"iss", settings_.issuer},
        {"aud", grant.client_id},
        {"sub", "test|" + grant.user},
        {"name", grant.user},
        {"email", grant.user + "@example.test"},
        {"iat", iat.count()},
        {"exp", (iat + settings_.id_token_lifetime).count()},
    };
    if (grant.has_nonce) claims["nonce"] = grant.nonce;

    // The access token is fresh random text that is not stored; handle() has no endpoint that
    // takes one. The identity is carried by the ID token alone.
    Response r = json_response(200, {{"access_token", random_token(32)},
                                     {"token_type", "Bearer"},
                                     {"expires_in", settings_.id_token_lifetime.count()},
                                     {"id_token", key_.sign_jwt(claims)}});
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("Pragma", "no-cache");
    return r;
}

}  // namespace pig::idp

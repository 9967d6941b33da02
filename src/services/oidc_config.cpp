/*
 * Builds the table of sign-in providers in layers: built-in endpoints, then the JSON resource,
 * then the overrides held in a process-wide map. provider_configurati makes a fresh table at each
 * call, so a later override shows only in later calls. An entry may still lack endpoints after
 * that; scopri_endpoint asks the issuer for them when a flow needs them. The override map has no
 * lock, so calls that touch it must not overlap across threads.
 */
#include "services/oidc_config.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/json_resource.hpp"
#include "services/oidc_http.hpp"

namespace pig::services {

namespace {

std::map<std::string, OidcProvider>& overrides() {
    static std::map<std::string, OidcProvider> o;
    return o;
}

// A missing key leaves the field as it was, so defaults survive a partial entry. A value that is
// not a string makes get() throw, which gives up the whole resource and not just this field.
void leggi_campo(const nlohmann::json& j, const char* nome, std::string& campo) {
    if (auto it = j.find(nome); it != j.end()) campo = it->get<std::string>();
}

bool indirizzo_web(std::string_view url) {
    for (std::string_view schema : {"http://", "https://"})
        if (url.substr(0, schema.size()) == schema && url.size() > schema.size()) return true;
    return false;
}

}  // namespace

std::map<std::string, OidcProvider> provider_predefiniti() {
    std::map<std::string, OidcProvider> m;
    OidcProvider g;
    g.issuer = "https://accounts.google.com";
    g.authorization_endpoint = "https://accounts.google.com/o/oauth2/v2/auth";
    g.token_endpoint = "https://oauth2.googleapis.com/token";
    m[kProviderGoogle] = g;
    OidcProvider a;
    a.issuer = "https://appleid.apple.com";
    a.authorization_endpoint = "https://appleid.apple.com/auth/authorize";
    a.token_endpoint = "https://appleid.apple.com/auth/token";
    a.scopes = "openid email name";
    m[kProviderApple] = a;
    return m;
}

std::map<std::string, OidcProvider> provider_configurati() {
    auto m = provider_predefiniti();
    double timeout = 300;
    engine::load_json_resource(
        "Config/auth", "sign-in providers", "using the defaults",
        [&m, &timeout](const nlohmann::json& doc) {
            // Work on copies and assign them at the end: an exception halfway through leaves `m`
            // and `timeout` at the defaults, not half overlaid.
            auto letti = m;
            double t_letto = 300;
            if (auto t = doc.find("timeout_seconds"); t != doc.end()) {
                t_letto = t->get<double>();
                // Written as a negated comparison so that NaN is refused along with zero and
                // negative numbers.
                if (!(t_letto > 0)) throw std::invalid_argument("timeout_seconds must be positive");
            }
            if (auto ps = doc.find("providers"); ps != doc.end()) {
                for (const auto& [nome, j] : ps->items()) {
                    // operator[] adds a provider the defaults do not have; it starts with the
                    // default scopes and otherwise empty fields.
                    OidcProvider& p = letti[nome];
                    leggi_campo(j, "issuer", p.issuer);
                    leggi_campo(j, "client_id", p.client_id);
                    leggi_campo(j, "authorization_endpoint", p.authorization_endpoint);
                    leggi_campo(j, "token_endpoint", p.token_endpoint);
                    leggi_campo(j, "scopes", p.scopes);
                    leggi_campo(j, "login_hint", p.login_hint);
                }
            }
            m = std::move(letti);
            timeout = t_letto;
        });
    // An override replaces the whole entry, with no merging of fields. The time-out loop comes
    // after it, so with timeout_seconds 60 an overridden provider gets 60 too.
    for (const auto& [nome, p] : overrides()) m[nome] = p;
    for (auto& [nome, p] : m) p.timeout_seconds = timeout;
    return m;
}

std::optional<OidcProvider> parse_provider_option(std::string_view text) {
    const std::string_view prefisso = "test=";
    if (text.substr(0, prefisso.size()) != prefisso) return std::nullopt;
    std::string_view resto = text.substr(prefisso.size());
    OidcProvider p;
    if (const auto hash = resto.find('#'); hash != std::string_view::npos) {
        p.login_hint = std::string(resto.substr(hash + 1));
        resto = resto.substr(0, hash);
    }
    while (!resto.empty() && resto.back() == '/') resto.remove_suffix(1);
    if (!indirizzo_web(resto)) return std::nullopt;
    p.issuer = std::string(resto);
    p.client_id = kClientIdTest;
    p.scopes = "openid email profile";
    return p;
}

void set_provider_override(std::string nome, OidcProvider p) {
    overrides()[std::move(nome)] = std::move(p);
}

void clear_provider_override() {
    overrides().clear();
}

void scopri_endpoint(OidcProvider& p) {
    // With both endpoints configured, nothing is fetched.
    if (!p.authorization_endpoint.empty() && !p.token_endpoint.empty()) return;
    const auto r = http_get(p.issuer + "/.well-known/openid-configuration");
    if (r.status != 200) throw std::runtime_error("discovery answered " + std::to_string(r.status));
    const auto doc = nlohmann::json::parse(r.corpo, nullptr, false);
    if (!doc.is_object()) throw std::runtime_error("discovery: not a JSON object");
    auto campo = [&doc](const char* nome) {
        auto it = doc.find(nome);
        if (it == doc.end() || !it->is_string())
            throw std::runtime_error(std::string("discovery: no ") + nome);
        return it->get<std::string>();
    };
    if (p.authorization_endpoint.empty())
        p.authorization_endpoint = campo("authorization_endpoint");
    if (p.token_endpoint.empty()) p.token_endpoint = campo("token_endpoint");
    // Checks both addresses, so one that came from the configuration is tested here along with the
    // discovered one.
    if (!indirizzo_web(p.authorization_endpoint) || !indirizzo_web(p.token_endpoint))
        throw std::runtime_error("discovery: endpoints are not web addresses");
}

}  // namespace pig::services

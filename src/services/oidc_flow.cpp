/*
 * Runs a browser sign-in on a worker thread and hands back one EsitoOidc. ClientOidc::avvia
 * registers the flow in AccessoInCorso and starts a thread on esegui_flusso, which opens the
 * listener, fills in the endpoints, publishes the address and then waits for the redirect. The
 * wait is cut into short polls, because cancelling is just an atomic flag that the loops look at.
 * That flag is shared by the thread, its ClientOidc and the AccessoInCorso list, so either side
 * can end the flow. Failures come back as results with a reason, not as exceptions.
 */
#include "services/oidc_flow.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <stdexcept>

#include "engine/device.hpp"
#include "log/log.hpp"
#include "services/oidc_http.hpp"

using pig::account::Esito;

namespace pig::services {

namespace {

// Checked after each read of up to 1024 bytes, so the buffer can pass this limit by one read
// before the request is dropped.
constexpr std::size_t kMassimaRichiesta = 8192;

// Owns one descriptor and closes it on every way out of a scope. Copying is deleted because two
// owners would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection the
// browser has closed into an error return; without it SIGPIPE would end the process. A failed send
// is dropped silently, since the page is only a courtesy to the user.
void scrivi_tutto(int fd, const std::string& s) {
    std::size_t fatto = 0;
    while (fatto < s.size()) {
        const ssize_t n = ::send(fd, s.data() + fatto, s.size() - fatto, MSG_NOSIGNAL);
        if (n <= 0) return;
        fatto += static_cast<std::size_t>(n);
    }
}

// The message goes into the HTML unescaped, so pass fixed text and nothing taken from the request.
// A status other than 200 or 404 is labelled "Bad Request".
void rispondi(int fd, int status, const std::string& messaggio) {
    const std::string corpo =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Pig</title></head><body><p>" +
        messaggio + "</p></body></html>";
    const char* motivo = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    scrivi_tutto(fd, "HTTP/1.1 " + std::to_string(status) + " " + motivo +
                         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                         std::to_string(corpo.size()) +
                         "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + corpo);
}

// Pairs without '=' are skipped and a repeated key keeps its last value: "code=a&x&code=b" gives
// just code = "b". Splitting comes before decoding, so an encoded '&' or '=' stays inside its
// value.
std::map<std::string, std::string> leggi_query(std::string_view q) {
    std::map<std::string, std::string> out;
    while (!q.empty()) {
        const auto amp = q.find('&');
        const std::string_view coppia = q.substr(0, amp);
        const auto eq = coppia.find('=');
        if (eq != std::string_view::npos)
            out[url_decode(coppia.substr(0, eq))] = url_decode(coppia.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return out;
}

// The request line's target of one HTTP request; none when it is not a GET we can read.
std::optional<std::string> leggi_target(int fd, const std::atomic<bool>& annullato,
                                        std::chrono::steady_clock::time_point fine) {
    std::string dati;
    while (dati.find("\r\n") == std::string::npos) {
        // Tested at every turn; the 100 ms poll below bounds how long a silent connection can
        // delay noticing a cancel or the deadline.
        if (annullato || std::chrono::steady_clock::now() >= fine) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        std::array<char, 1024> buf{};
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) return std::nullopt;
        dati.append(buf.data(), static_cast<std::size_t>(n));
        if (dati.size() > kMassimaRichiesta) return std::nullopt;
    }
    const std::string linea = dati.substr(0, dati.find("\r\n"));
    if (linea.rfind("GET ", 0) != 0) return std::nullopt;
    const auto fine_target = linea.find(' ', 4);
    if (fine_target == std::string::npos) return std::nullopt;
    // Offset 4 skips "GET ", so "GET /callback?code=x HTTP/1.1" yields "/callback?code=x".
    return linea.substr(4, fine_target - 4);
}

std::string parametri_url(const std::vector<std::pair<std::string, std::string>>& campi) {
    std::string out;
    for (const auto& [k, v] : campi) {
        if (!out.empty()) out += '&';
        out += url_encode(k) + "=" + url_encode(v);
    }
    return out;
}

// A value the redirect brought, fit for the log: the error codes of OAuth are plain words.
std::string per_il_log(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 64))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')
            out += c;
    return out;
}

EsitoOidc fallito(std::string perche) {
    return {Esito::fallito, {}, {}, std::move(perche)};
}

// The JWT standard allows `aud` to be one string or an array of them. Anything else, including the
// null passed when the claim is missing, matches no client.
bool aud_contiene(const nlohmann::json& aud, const std::string& client_id) {
    if (aud.is_string()) return aud.get<std::string>() == client_id;
    if (aud.is_array())
        for (const auto& a : aud)
            if (a.is_string() && a.get<std::string>() == client_id) return true;
    return false;
}

}  // namespace

// Each 3 bytes become 4 characters of 6 bits; a rest of 1 or 2 bytes becomes 2 or 3 characters
// with no '=' padding. The bytes "Ma" give "TWE", and 32 bytes give 43 characters.
std::string base64url(const unsigned char* dati, std::size_t n) {
    static constexpr char alfabeto[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < n because n - 2 would wrap around for inputs shorter than 2 bytes.
    for (; i + 2 < n; i += 3) {
        const unsigned v = (dati[i] << 16) | (dati[i + 1] << 8) | dati[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += alfabeto[(v >> k) & 63];
    }
    if (n - i == 1) {
        const unsigned v = dati[i] << 16;
        out += alfabeto[(v >> 18) & 63];
        out += alfabeto[(v >> 12) & 63];
    } else if (n - i == 2) {
        const unsigned v = (dati[i] << 16) | (dati[i + 1] << 8);
        out += alfabeto[(v >> 18) & 63];
        out += alfabeto[(v >> 12) & 63];
        out += alfabeto[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64url_decode(std::string_view s) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    while (!s.empty() && s.back() == '=') s.remove_suffix(1);
    // One leftover character carries 6 bits, too few for a byte, so no encoder produces that
    // length.
    if (s.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : s) {
        const int v = val(c);
        if (v < 0) return std::nullopt;
        // Bits already written out drift up and are masked off by 0xFF. For "TWE" the count goes
        // 6, then 12 (writes 'M', 4 left), then 10 (writes 'a', 2 left); the leftover bits are
        // dropped.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// Exactly two dots are required, and the part between them is decoded. The parser is told not to
// throw, so bad JSON turns up as a value that is not an object.
std::optional<nlohmann::json> payload_jwt(const std::string& token) {
    const auto p1 = token.find('.');
    if (p1 == std::string::npos) return std::nullopt;
    const auto p2 = token.find('.', p1 + 1);
    if (p2 == std::string::npos || token.find('.', p2 + 1) != std::string::npos)
        return std::nullopt;
    const auto json = base64url_decode(std::string_view(token).substr(p1 + 1, p2 - p1 - 1));
    if (!json) return std::nullopt;
    auto doc = nlohmann::json::parse(*json, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    return doc;
}

std::string testo_casuale() {
    std::array<unsigned char, 32> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
        throw std::runtime_error("no strong random bytes");
    return base64url(b.data(), b.size());
}

// The hash is encoded from its 32 raw bytes, not from a hex text; the S256 method is defined that
// way and the provider compares the result.
std::string pkce_challenge(const std::string& verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d.data());
    return base64url(d.data(), d.size());
}

// `provider` is taken by value because discovery fills in its endpoints; the caller's copy stays
// unchanged.
EsitoOidc esegui_flusso(OidcProvider provider, const std::string& nonce,
                        const std::atomic<bool>& annullato,
                        const std::function<void(const std::string& url)>& apri) {
    using Clock = std::chrono::steady_clock;
    // Fixed before anything else, so time spent on discovery counts against the browser's wait.
    // The steady clock keeps a change of the system time from moving it.
    const auto fine = Clock::now() + std::chrono::milliseconds(
                                         static_cast<long long>(provider.timeout_seconds * 1000));
    try {
        Fd ascolto(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (ascolto.fd < 0) return fallito("no socket for the redirect");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free one; getsockname then reads it back into `a` for the
        // redirect address.
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(ascolto.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(ascolto.fd, 4) != 0 ||
            ::getsockname(ascolto.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return fallito("cannot listen on the loopback address");
        // The same string goes into the authorization request and the code exchange, because OAuth
        // requires the two to match.
        const std::string redirect =
            "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/callback";

        scopri_endpoint(provider);
        const std::string verifier = testo_casuale();
        const std::string state = testo_casuale();
        std::vector<std::pair<std::string, std::string>> q{
            {"response_type", "code"},
            {"client_id", provider.client_id},
            {"redirect_uri", redirect},
            {"scope", provider.scopes},
            {"state", state},
            {"nonce", nonce},
            {"code_challenge", pkce_challenge(verifier)},
            {"code_challenge_method", "S256"}};
        if (!provider.login_hint.empty()) q.emplace_back("login_hint", provider.login_hint);
        // A configured endpoint may already carry a query; the parameters then continue it with
        // '&'.
        const char sep = provider.authorization_endpoint.find('?') == std::string::npos ? '?' : '&';
        apri(provider.authorization_endpoint + sep + parametri_url(q));

        for (;;) {
            if (annullato) return {Esito::annullato, {}, {}, "cancelled"};
            if (Clock::now() >= fine) return fallito("the browser did not come back in time");
            pollfd p{ascolto.fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            Fd c(::accept4(ascolto.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (c.fd < 0) continue;
            const auto target = leggi_target(c.fd, annullato, fine);
            // A connection without a readable GET is closed and the wait goes on. The same holds
            // for other paths, such as a browser asking for an icon, which get a 404.
            if (!target) continue;
            const auto qpos = target->find('?');
            if (target->substr(0, qpos) != "/callback") {
                rispondi(c.fd, 404, "Not found.");
                continue;
            }
            const auto par = leggi_query(
                qpos == std::string::npos ? "" : std::string_view(*target).substr(qpos + 1));
            auto campo = [&par](const char* k) {
                auto it = par.find(k);
                return it == par.end() ? std::string() : it->second;
            };
            // Comes before the other fields are read, so neither an error nor a code is acted on
            // from an answer with a different state.
            if (campo("state") != state) {
                rispondi(c.fd, 400,
                         "This sign-in answer was not expected. You can close this window.");
                return fallito("the redirect's state does not match");
            }
            if (!campo("error").empty()) {
                rispondi(c.fd, 200, "Sign-in was not completed. You can close this window.");
                // Refusing at the provider counts as cancelled and not as failed, so callers can
                // tell the user's choice from a fault.
                if (campo("error") == "access_denied")
                    return {Esito::annullato, {}, {}, "the provider says: access_denied"};
                return fallito("the provider says: " + per_il_log(campo("error")));
            }
            const std::string code = campo("code");
            if (code.empty()) {
                rispondi(c.fd, 400, "No code in this answer. You can close this window.");
                return fallito("the redirect carries no code");
            }
            // The verifier leaves the program here for the first time; the provider hashes it and
            // compares it with the challenge sent earlier. The browser's connection stays open
            // meanwhile, so its page can report the final result.
            const auto r =
                http_post_form(provider.token_endpoint, {{"grant_type", "authorization_code"},
                                                         {"code", code},
                                                         {"redirect_uri", redirect},
                                                         {"client_id", provider.client_id},
                                                         {"code_verifier", verifier}});
            if (r.status != 200) {
                rispondi(c.fd, 200, "Sign-in failed. You can close this window.");
                return fallito("the token endpoint answered " + std::to_string(r.status));
            }
            const auto doc = nlohmann::json::parse(r.corpo, nullptr, false);
            const auto it = doc.is_object() ? doc.find("id_token") : doc.end();
            if (!doc.is_object() || it == doc.end() || !it->is_string()) {
                rispondi(c.fd, 200, "Sign-in failed. You can close this window.");
                return fallito("the token endpoint gave no ID token");
            }
            const std::string id_token = it->get<std::string>();
            const auto claims = payload_jwt(id_token);
            // Dereferences `claims`, so it may be called only once that is known to hold a value;
            // the chain below tests for it first.
            auto claim = [&claims](const char* k) {
                auto i = claims->find(k);
                return i != claims->end() && i->is_string() ? i->get<std::string>() : std::string();
            };
            // The first check that fails gives the reason, and an empty text means all passed. A
            // claim that is missing or not a string reads as empty and so fails against a
            // non-empty expected value.
            std::string difetto;
            if (!claims)
                difetto = "the ID token is not a JWT";
            else if (claim("nonce") != nonce)
                difetto = "the ID token's nonce is not the one sent";
            else if (claim("iss") != provider.issuer)
                difetto = "the ID token comes from another issuer";
            else if (!aud_contiene(claims->value("aud", nlohmann::json()), provider.client_id))
                difetto = "the ID token is for another client";
            if (!difetto.empty()) {
                rispondi(c.fd, 200, "Sign-in failed. You can close this window.");
                return fallito(difetto);
            }
            rispondi(c.fd, 200,
                     "You are signed in. You can close this window and go back to the game.");
            return {Esito::riuscito, id_token, code, {}};
        }
    } catch (const std::exception& e) {
        return fallito(e.what());
    }
}

// ---- the flows waiting for the browser

namespace {
// The mutex guards both the counter and the map, which workers and other threads use. Ids count up
// from 1 and are not reused, so map order is also starting order.
struct Attese {
    std::mutex m;
    int ultimo = 0;
    struct Voce {
        std::string url;
        std::shared_ptr<std::atomic<bool>> annullato;
    };
    std::map<int, Voce> voci;
};
Attese& attese() {
    static Attese a;
    return a;
}
}  // namespace

std::string AccessoInCorso::indirizzo() {
    auto& a = attese();
    std::lock_guard l(a.m);
    // Walks from the highest id down. A flow that is registered but has no address yet is passed
    // over, so an older one's address can still be returned.
    for (auto it = a.voci.rbegin(); it != a.voci.rend(); ++it)
        if (!it->second.url.empty()) return it->second.url;
    return {};
}

// Only sets the flags; each entry stays in the list until its own worker calls togli.
void AccessoInCorso::annulla() {
    auto& a = attese();
    std::lock_guard l(a.m);
    for (auto& [id, v] : a.voci) *v.annullato = true;
}

int AccessoInCorso::registra(std::shared_ptr<std::atomic<bool>> annullato) {
    auto& a = attese();
    std::lock_guard l(a.m);
    a.voci[++a.ultimo] = {{}, std::move(annullato)};
    return a.ultimo;
}

void AccessoInCorso::imposta_indirizzo(int id, const std::string& url) {
    auto& a = attese();
    std::lock_guard l(a.m);
    if (auto it = a.voci.find(id); it != a.voci.end()) it->second.url = url;
}

void AccessoInCorso::togli(int id) {
    auto& a = attese();
    std::lock_guard l(a.m);
    a.voci.erase(id);
}

// ---- ClientOidc

ClientOidc::~ClientOidc() {
    // The flags must be set before the join, or a worker waiting for the browser would hold up
    // destruction until its time-out.
    annulla_tutto();
    raccogli(true);
}

// Reaches this client's flows alone, while AccessoInCorso::annulla reaches those of every client.
// It does not wait for them to end.
void ClientOidc::annulla_tutto() {
    for (auto& l : lavori_) *l.annullato = true;
}

// With `tutti` false it removes just the finished threads, so the join is brief; with true it
// blocks until each has ended. Joining before the erase is required, as destroying a joinable
// std::thread terminates the program.
void ClientOidc::raccogli(bool tutti) {
    std::erase_if(lavori_, [tutti](Lavoro& l) {
        if (!tutti && !*l.finito) return false;
        if (l.t.joinable()) l.t.join();
        return true;
    });
}

void ClientOidc::avvia(std::string nonce, std::function<void(EsitoOidc)> fatto) {
    raccogli(false);
    auto annullato = std::make_shared<std::atomic<bool>>(false);
    auto finito = std::make_shared<std::atomic<bool>>(false);
    // Registered before the thread starts, so a cancel that comes right away already finds the
    // flow.
    const int id = AccessoInCorso::registra(annullato);
    // The thread gets its own copies and shared flags and does not capture `this`.
    std::thread t([p = provider_, nonce = std::move(nonce), fatto = std::move(fatto), annullato,
                   finito, id] {
        EsitoOidc e = esegui_flusso(p, nonce, *annullato, [id](const std::string& url) {
            AccessoInCorso::imposta_indirizzo(id, url);
            account::CompletamentiPrincipali::post([url] {
                if (!engine::Device::open_url(url))
                    log::log_error("sign-in: no browser could be started; open the address shown");
            });
        });
        // Taken off the list before `fatto` runs, so the callback no longer finds this flow's
        // address there. `finito` is set last, after the callback, so raccogli(false) does not
        // wait on a callback still at work.
        AccessoInCorso::togli(id);
        if (e.esito != Esito::riuscito) log::log_error("sign-in: {}", e.errore);
        fatto(std::move(e));
        *finito = true;
    });
    lavori_.push_back({std::move(t), annullato, finito});
}

}  // namespace pig::services

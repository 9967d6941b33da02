// The desktop sign-in: an OpenID Connect authorization code flow with PKCE (S256) over a
// loopback redirect. A worker thread listens on 127.0.0.1 on a free port, the browser is sent to
// the provider's authorization address, the redirect brings the code (its `state` checked), the
// code is exchanged at the token endpoint, and the ID token's `nonce` must be the one sent.
// Nothing is stored; no token, code or verifier is ever logged.
//
// Ownership: ClientOidc owns its worker threads and joins them when it goes (cancelling first).
// AccessoInCorso is the class-wide list of flows waiting for the browser, for the screen's
// address label and its Escape key.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/servizi_accesso.hpp"
#include "services/oidc_config.hpp"

namespace pig::services {

struct EsitoOidc {
    account::Esito esito = account::Esito::fallito;
    std::string id_token;
    std::string code;
    std::string errore;  // free of secrets, fit for the log
};

std::string base64url(const unsigned char* dati, std::size_t n);
std::optional<std::string> base64url_decode(std::string_view s);
// The payload of a compact JWS, unverified; none when it is not one.
std::optional<nlohmann::json> payload_jwt(const std::string& token);
// 32 strong random bytes, base64url: the PKCE verifier, the state.
std::string testo_casuale();
std::string pkce_challenge(const std::string& verifier);

// The whole flow, on the calling (worker) thread. `apri` gets the authorization address once
// the listener is up; the caller brings it to the browser. Ends at the provider's answer, at
// the provider's time-out, or soon after `annullato` is set.
EsitoOidc esegui_flusso(OidcProvider provider, const std::string& nonce,
                        const std::atomic<bool>& annullato,
                        const std::function<void(const std::string& url)>& apri);

class AccessoInCorso {
  public:
    // The address of the newest flow waiting for the browser; empty when none waits.
    static std::string indirizzo();
    // Cancels every waiting flow (each ends as cancelled).
    static void annulla();

    static int registra(std::shared_ptr<std::atomic<bool>> annullato);
    static void imposta_indirizzo(int id, const std::string& url);
    static void togli(int id);
};

class ClientOidc {
  public:
    explicit ClientOidc(OidcProvider p) : provider_(std::move(p)) {}
    ~ClientOidc();
    ClientOidc(const ClientOidc&) = delete;
    ClientOidc& operator=(const ClientOidc&) = delete;

    // Main thread. `fatto` runs on the worker thread; the address goes to the browser through
    // the main thread's completion queue (Device is not for other threads).
    void avvia(std::string nonce, std::function<void(EsitoOidc)> fatto);
    void annulla_tutto();
    const OidcProvider& provider() const { return provider_; }

  private:
    struct Lavoro {
        std::thread t;
        std::shared_ptr<std::atomic<bool>> annullato;
        std::shared_ptr<std::atomic<bool>> finito;
    };
    void raccogli(bool tutti);

    OidcProvider provider_;
    std::vector<Lavoro> lavori_;
};

}  // namespace pig::services

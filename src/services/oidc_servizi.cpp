/*
 * Runs sign-ins through ClientOidc and hands the outcome over in the account layer's own types.
 * The Google and Apple classes start the flow with a nonce and get back an EsitoOidc;
 * AuthServiceOidc takes a credential with an ID token and makes the user from its claims. Google
 * results go straight to the callback, while Apple ones wait in a queue until Update() is called,
 * so a login without later Update() calls never reports. Failures arrive through the callbacks
 * too.
 */
#include "services/oidc_servizi.hpp"

#include "account/nonce.hpp"
#include "log/log.hpp"

using pig::account::Esito;

namespace pig::services {

namespace {

class UtenteOidc : public account::IAuthUser {
  public:
    UtenteOidc(std::string uid, std::string token)
        : uid_(std::move(uid)), token_(std::move(token)) {}
    std::string UserId() const override { return uid_; }
    // The provider's token is what the game server verifies; there is nothing to refresh here.
    void TokenAsync(bool, std::function<void(account::TokenRisultato)> fatto) override {
        fatto({Esito::riuscito, token_, {}});
    }

  private:
    std::string uid_, token_;
};

}  // namespace

void GoogleSignInOidc::SignIn(std::function<void(account::GoogleSignInRisultato)> fatto) {
    std::string nonce;
    try {
        nonce = testo_casuale();
    } catch (const std::exception& e) {
        // Without a nonce the flow is not started; the failure reaches fatto before SignIn
        // returns.
        fatto({Esito::fallito, {}, {e.what()}});
        return;
    }
    client_.avvia(nonce, [fatto = std::move(fatto)](EsitoOidc e) {
        account::GoogleSignInRisultato r;
        r.esito = e.esito;
        if (e.esito == Esito::riuscito)
            r.user.IdToken = std::move(e.id_token);
        else
            r.errori.push_back(e.errore);
        fatto(std::move(r));
    });
}

// The queue is emptied under the lock but run outside it, so a callback may start another login.
// Results queued meanwhile wait for the next call.
void AppleAuthManagerOidc::Update() {
    std::deque<std::function<void()>> pronti;
    {
        std::lock_guard l(coda_->m);
        pronti.swap(coda_->pronti);
    }
    for (auto& f : pronti) f();
}

void AppleAuthManagerOidc::LoginWithAppleId(
    const account::AppleLoginOptions&, const std::string& nonce, const std::optional<std::string>&,
    std::function<void(const account::AppleCredential&)> successo,
    std::function<void(const std::string&)> errore) {
    // The completion holds the queue only weakly: if the manager is gone by then, the result is
    // dropped and neither callback runs.
    std::weak_ptr<Coda> coda = coda_;
    // The nonce goes out unchanged, so the caller must pass the hash: SignInWithCredential
    // compares the token's claim with the SHA-256 of the raw nonce.
    client_.avvia(nonce,
                  [coda, successo = std::move(successo), errore = std::move(errore)](EsitoOidc e) {
                      auto c = coda.lock();
                      if (!c) return;
                      std::function<void()> consegna;
                      if (e.esito == Esito::riuscito) {
                          account::AppleCredential cred;
                          cred.IdentityToken.assign(e.id_token.begin(), e.id_token.end());
                          cred.AuthorizationCode.assign(e.code.begin(), e.code.end());
                          // Only packed here, with its own copy of the credential; it runs later,
                          // on the thread that calls Update().
                          consegna = [successo, cred] { successo(cred); };
                      } else {
                          consegna = [errore, msg = e.errore] { errore(msg); };
                      }
                      std::lock_guard l(c->m);
                      c->pronti.push_back(std::move(consegna));
                  });
}

// Every path calls fatto once, before the method returns.
void AuthServiceOidc::SignInWithCredential(const account::AuthCredential& c,
                                           std::function<void(account::SignInRisultato)> fatto) {
    const auto claims = payload_jwt(c.id_token);
    if (!claims) {
        fatto({Esito::fallito, nullptr, "the identity token is not a JWT"});
        return;
    }
    if (c.provider == kAppleProvider) {
        const auto it = claims->find("nonce");
        // is_string comes before get, which would throw on a number; a missing claim or one of
        // another type is refused like a wrong nonce.
        if (it == claims->end() || !it->is_string() ||
            it->get<std::string>() != account::GenerateSHA256NonceFromRawNonce(c.raw_nonce)) {
            fatto({Esito::fallito, nullptr, "the identity token's nonce does not match"});
            return;
        }
    } else if (c.provider != kGoogleProvider) {
        fatto({Esito::fallito, nullptr, "unknown provider " + c.provider});
        return;
    }
    const auto sub = claims->find("sub");
    if (sub == claims->end() || !sub->is_string()) {
        fatto({Esito::fallito, nullptr, "the identity token names no user"});
        return;
    }
    auto u = std::make_shared<UtenteOidc>(sub->get<std::string>(), c.id_token);
    {
        // The lock ends before fatto runs, since a callback that calls SignOut() would otherwise
        // block on m_.
        std::lock_guard l(m_);
        utente_ = u;
    }
    fatto({Esito::riuscito, u, {}});
}

void AuthServiceOidc::SignOut() {
    std::lock_guard l(m_);
    utente_.reset();
}

void installa_servizi_desktop() {
    const auto provider = provider_configurati();
    auto trova = [&provider](const char* nome) {
        auto it = provider.find(nome);
        return it == provider.end() ? OidcProvider{} : it->second;
    };
    const OidcProvider google = trova(kProviderGoogle);
    // An unconfigured Google provider gives a null plug-in, whereas the Apple one is always
    // installed and reports through IsCurrentPlatformSupported() whether it can be used.
    account::ServiziAccesso::installa(
        google.configurato() ? std::make_shared<GoogleSignInOidc>(google) : nullptr,
        std::make_shared<AppleSignInOidc>(trova(kProviderApple)),
        std::make_shared<AuthServiceOidc>());
    const OidcProvider test = trova(kProviderTest);
    account::ServiziAccesso::installa_test(
        test.configurato() ? std::make_shared<GoogleSignInOidc>(test) : nullptr);
}

}  // namespace pig::services

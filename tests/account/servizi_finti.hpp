// Scriptable doubles of the sign-in services: each answers with the next scripted outcome and
// records what it was asked. Google and the authentication service answer at once, from the
// calling thread (the screen still brings the answer to the main thread); the Apple manager
// answers in its Update(), as the real plug-in does.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/servizi_accesso.hpp"

namespace account_test {

using namespace pig::account;

struct GoogleFinto : IGoogleSignIn {
    std::optional<GoogleSignInConfiguration> config;
    std::deque<GoogleSignInRisultato> risposte;  // empty: the request never completes
    int richieste = 0, sign_out = 0, disconnect = 0;

    std::optional<GoogleSignInConfiguration>& Configuration() override { return config; }
    void SignIn(std::function<void(GoogleSignInRisultato)> fatto) override {
        ++richieste;
        if (risposte.empty()) return;
        auto r = risposte.front();
        risposte.pop_front();
        fatto(r);
    }
    void SignOut() override { ++sign_out; }
    void Disconnect() override { ++disconnect; }

    static GoogleSignInRisultato ok(const std::string& id_token) {
        return {Esito::riuscito, {id_token, "p@example.org"}, {}};
    }
};

struct UtenteFinto : IAuthUser {
    std::string uid = "uid-1";
    TokenRisultato token{Esito::riuscito, "service-token", {}};
    std::vector<bool> forzature;  // forceRefresh of each request
    std::string UserId() const override { return uid; }
    void TokenAsync(bool force, std::function<void(TokenRisultato)> fatto) override {
        forzature.push_back(force);
        fatto(token);
    }
};

struct AuthFinto : IAuthService {
    std::deque<SignInRisultato> risposte;  // empty: the request never completes
    std::vector<AuthCredential> credenziali;
    int dipendenze = 0, sign_out = 0;
    std::shared_ptr<UtenteFinto> utente = std::make_shared<UtenteFinto>();

    void CheckDependencies(std::function<void(bool)> fatto) override {
        ++dipendenze;
        fatto(true);
    }
    void SignInWithCredential(const AuthCredential& c,
                              std::function<void(SignInRisultato)> fatto) override {
        credenziali.push_back(c);
        if (risposte.empty()) return;
        auto r = risposte.front();
        risposte.pop_front();
        fatto(r);
    }
    void SignOut() override { ++sign_out; }

    SignInRisultato ok() const { return {Esito::riuscito, utente, {}}; }
};

struct AppleManagerFinto : IAppleAuthManager {
    struct Richiesta {
        AppleLoginOptions opzioni;
        std::string nonce;
        std::optional<std::string> state;
    };
    std::vector<Richiesta> richieste;
    std::optional<AppleCredential> credenziale;  // the answer; none: the error below
    std::string errore = "user cancelled";
    int aggiornamenti = 0;
    std::vector<std::function<void()>> in_attesa;

    void Update() override {
        ++aggiornamenti;
        auto pronti = std::move(in_attesa);
        in_attesa.clear();
        for (auto& f : pronti) f();
    }
    void LoginWithAppleId(const AppleLoginOptions& o, const std::string& nonce,
                          const std::optional<std::string>& state,
                          std::function<void(const AppleCredential&)> successo,
                          std::function<void(const std::string&)> err) override {
        richieste.push_back({o, nonce, state});
        if (credenziale)
            in_attesa.push_back([c = *credenziale, successo] { successo(c); });
        else
            in_attesa.push_back([e = errore, err] { err(e); });
    }
};

struct AppleFinto : IAppleSignIn {
    bool supportato = true;
    AppleManagerFinto* ultimo = nullptr;  // owned by the screen that created it
    bool IsCurrentPlatformSupported() const override { return supportato; }
    std::unique_ptr<IAppleAuthManager> CreateManager() override {
        auto m = std::make_unique<AppleManagerFinto>();
        ultimo = m.get();
        return m;
    }
    static AppleCredential credenziale(const std::string& token, const std::string& code) {
        return {true, {token.begin(), token.end()}, {code.begin(), code.end()}, "apple-user"};
    }
};

}  // namespace account_test

// The desktop implementations of the sign-in services over the loopback OpenID Connect flow:
// the Google plug-in (also used for the test provider), the Apple plug-in and manager (the
// hashed nonce goes to the provider) and the authentication service, whose identity token is
// the provider's ID token (the game server verifies it against the issuer's keys).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "account/servizi_accesso.hpp"
#include "services/oidc_flow.hpp"

namespace pig::services {

class GoogleSignInOidc : public account::IGoogleSignIn {
  public:
    explicit GoogleSignInOidc(OidcProvider p) : client_(std::move(p)) {}
    std::optional<account::GoogleSignInConfiguration>& Configuration() override { return config_; }
    // The client id is the provider's from the configuration; the screen's web client id is
    // for the phones' plug-in.
    void SignIn(std::function<void(account::GoogleSignInRisultato)> fatto) override;
    void SignOut() override { client_.annulla_tutto(); }
    void Disconnect() override { client_.annulla_tutto(); }

  private:
    std::optional<account::GoogleSignInConfiguration> config_;
    ClientOidc client_;
};

class AppleAuthManagerOidc : public account::IAppleAuthManager {
  public:
    explicit AppleAuthManagerOidc(OidcProvider p) : client_(std::move(p)) {}
    void Update() override;
    void LoginWithAppleId(const account::AppleLoginOptions& opzioni, const std::string& nonce,
                          const std::optional<std::string>& state,
                          std::function<void(const account::AppleCredential&)> successo,
                          std::function<void(const std::string&)> errore) override;

  private:
    struct Coda {
        std::mutex m;
        std::deque<std::function<void()>> pronti;
    };
    std::shared_ptr<Coda> coda_ = std::make_shared<Coda>();
    ClientOidc client_;  // last: joined before the queue goes
};

class AppleSignInOidc : public account::IAppleSignIn {
  public:
    explicit AppleSignInOidc(OidcProvider p) : provider_(std::move(p)) {}
    bool IsCurrentPlatformSupported() const override { return provider_.configurato(); }
    std::unique_ptr<account::IAppleAuthManager> CreateManager() override {
        return std::make_unique<AppleAuthManagerOidc>(provider_);
    }

  private:
    OidcProvider provider_;
};

class AuthServiceOidc : public account::IAuthService {
  public:
    void CheckDependencies(std::function<void(bool)> fatto) override { fatto(true); }
    // A Google credential's token is taken as it is (its nonce was checked by the plug-in); an
    // Apple one must carry SHA-256 of the raw nonce as its nonce claim.
    void SignInWithCredential(const account::AuthCredential& c,
                              std::function<void(account::SignInRisultato)> fatto) override;
    void SignOut() override;

  private:
    std::mutex m_;
    std::shared_ptr<account::IAuthUser> utente_;
};

// The desktop's services from the configured providers; the test provider's plug-in when one
// is configured.
void installa_servizi_desktop();

}  // namespace pig::services

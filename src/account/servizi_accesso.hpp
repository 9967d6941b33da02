// The platform services behind the sign-in screens, narrow and ours: the Google sign-in plug-in,
// the Apple sign-in plug-in and the authentication service. A desktop build installs the
// loopback OpenID Connect implementations (services/oidc_*), tests install scriptable doubles
// (servizi_finti.hpp).
//
// Completions may arrive on any thread: every implementation hands them to
// CompletamentiPrincipali::post, and they run on the main thread when the queue is drained (once
// a frame by the Completamenti behaviour), so no callback ever touches a screen from elsewhere.
//
// Ownership: ServiziAccesso owns the installed services for the process (shared, since a flow in
// flight keeps the one it started with alive); callbacks hold no screen pointers, only handles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/game_object.hpp"

namespace pig::account {

enum class Esito { riuscito, fallito, annullato };

// ---- Google sign-in plug-in

struct GoogleSignInConfiguration {
    std::string WebClientId;
    bool RequestIdToken = false;
    bool RequestEmail = false;
    bool UseGameSignIn = false;
};

struct GoogleSignInUser {
    std::string IdToken;
    std::string Email;
};

struct GoogleSignInRisultato {
    Esito esito = Esito::fallito;
    GoogleSignInUser user;            // when riuscito
    std::vector<std::string> errori;  // when fallito
};

class IGoogleSignIn {
  public:
    virtual ~IGoogleSignIn() = default;
    // Empty until set once; the caller then adjusts the stored record in place.
    virtual std::optional<GoogleSignInConfiguration>& Configuration() = 0;
    virtual void SignIn(std::function<void(GoogleSignInRisultato)> fatto) = 0;
    virtual void SignOut() = 0;
    virtual void Disconnect() = 0;
};

// ---- Apple sign-in plug-in

struct AppleLoginOptions {
    bool IncludeFullName = false;
    bool IncludeEmail = false;
};

// What the success callback receives. Only an Apple id credential carries tokens.
struct AppleCredential {
    bool apple_id = true;
    std::vector<std::uint8_t> IdentityToken;      // UTF-8
    std::vector<std::uint8_t> AuthorizationCode;  // UTF-8
    std::string User;
};

class IAppleAuthManager {
  public:
    virtual ~IAppleAuthManager() = default;
    // Delivers the callbacks of finished requests; called once a frame.
    virtual void Update() = 0;
    virtual void LoginWithAppleId(const AppleLoginOptions& opzioni, const std::string& nonce,
                                  const std::optional<std::string>& state,
                                  std::function<void(const AppleCredential&)> successo,
                                  std::function<void(const std::string&)> errore) = 0;
};

class IAppleSignIn {
  public:
    virtual ~IAppleSignIn() = default;
    virtual bool IsCurrentPlatformSupported() const = 0;
    virtual std::unique_ptr<IAppleAuthManager> CreateManager() = 0;
};

// ---- Authentication service

struct AuthCredential {
    std::string provider;  // "google.com" or the Apple provider id
    std::string id_token;
    std::string raw_nonce;    // Apple only
    std::string access_code;  // Apple only
};

struct TokenRisultato {
    Esito esito = Esito::fallito;
    std::string token;
    std::vector<std::string> errori;
};

class IAuthUser {
  public:
    virtual ~IAuthUser() = default;
    virtual std::string UserId() const = 0;
    virtual void TokenAsync(bool forceRefresh, std::function<void(TokenRisultato)> fatto) = 0;
};

struct SignInRisultato {
    Esito esito = Esito::fallito;
    std::shared_ptr<IAuthUser> user;  // when riuscito
    std::string errore;
};

class IAuthService {
  public:
    static constexpr const char* kGoogleProvider = "google.com";
    static constexpr const char* kAppleProvider = "apple.com";

    virtual ~IAuthService() = default;
    virtual void CheckDependencies(std::function<void(bool disponibile)> fatto) = 0;
    static AuthCredential GoogleCredential(const std::string& id_token) {
        return {kGoogleProvider, id_token, {}, {}};
    }
    static AuthCredential OAuthCredential(const std::string& provider, const std::string& id_token,
                                          const std::string& raw_nonce,
                                          const std::string& access_code) {
        return {provider, id_token, raw_nonce, access_code};
    }
    virtual void SignInWithCredential(const AuthCredential& c,
                                      std::function<void(SignInRisultato)> fatto) = 0;
    virtual void SignOut() = 0;
};

// ---- the installed services

class ServiziAccesso {
  public:
    static void installa(std::shared_ptr<IGoogleSignIn> google, std::shared_ptr<IAppleSignIn> apple,
                         std::shared_ptr<IAuthService> auth);
    // The optional test provider's plug-in, shown as its own button when installed.
    static void installa_test(std::shared_ptr<IGoogleSignIn> test);
    static std::shared_ptr<IGoogleSignIn> google();
    static std::shared_ptr<IGoogleSignIn> test();
    static std::shared_ptr<IAppleSignIn> apple();
    // "The service instance of the default app".
    static std::shared_ptr<IAuthService> DefaultInstance();
    static void reset();
};

// ---- completions to the main thread

class CompletamentiPrincipali {
  public:
    // Any thread.
    static void post(std::function<void()> f);
    // Main thread: runs what was posted before the call, in order; what those post runs next time.
    static void drain();
    static void reset();
};

// Drains the completions every frame; one on each scene that hosts a sign-in screen.
class Completamenti : public engine::Behaviour {
  protected:
    void update() override { CompletamentiPrincipali::drain(); }
};

}  // namespace pig::account

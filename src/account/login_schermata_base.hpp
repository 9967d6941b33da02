// The sign-in screen's provider flows: Google (plug-in -> service credential -> identity token)
// and Apple (nonce -> plug-in -> OAuth credential -> identity token), and the provider sign-out.
// It does not know the game server; it reports through the handlers its partner sets.
//
// FlussiAccesso holds the flows once; LoginSchermataBase and the deletion screen each run them
// on their own class-wide state (StatoAccesso). Every completion is brought to the main thread
// (servizi_accesso.hpp) and reaches the screen through a weak handle: a screen destroyed while a
// request runs is simply not called back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/atomic_event.hpp"
#include "account/servizi_accesso.hpp"
#include "engine/game_object.hpp"

namespace pig::account {

// The class-wide plug-in configuration and service instance of one kind of screen.
struct StatoAccesso {
    std::optional<GoogleSignInConfiguration> configuration;
    std::shared_ptr<IAuthService> auth;
};

class FlussiAccesso : public engine::Behaviour {
  public:
    using LoginOk = std::function<void(const std::string& id)>;
    using LoginNo = std::function<void()>;

    std::string webClientId;
    std::unique_ptr<IAppleAuthManager> appleAuthManager;
    AtomicEvent<> signOut;

    void login_google2();
    void login_apple2();
    // The Google flow on another plug-in of the same shape (the configured test provider).
    void login_google_con(const std::shared_ptr<IGoogleSignIn>& plugin);
    void OnGoogleAuthenticationFinished(const GoogleSignInRisultato& task);
    void PerformFirebaseAuthentication(const AppleCredential& credential,
                                       const std::string& rawNonce,
                                       std::function<void(std::shared_ptr<IAuthUser>)> callback);
    static void HandleSignInWithUser(
        const SignInRisultato& task,
        const std::function<void(std::shared_ptr<IAuthUser>)>& callback);
    void OnSignOut();
    void OnDisconnect();
    void fncError(const std::string& s);

  protected:
    virtual StatoAccesso& stato() = 0;
    virtual void inizio_flusso() = 0;
    virtual void token_pronto(const std::string& token) = 0;
    virtual void flusso_fallito() = 0;

    // start()'s steps, in the order each screen runs them.
    void crea_manager_apple();
    void crea_configurazione();
    void iscrivi_sign_out_google();
    static void controlla_dipendenze();

  private:
    static void prepara_plugin(IGoogleSignIn& g, const StatoAccesso& s);
    void chiedi_token(const std::shared_ptr<IAuthUser>& user, bool log_errori);
};

class LoginSchermataBase : public FlussiAccesso {
  public:
    std::function<void()> attendereLogin;
    LoginOk login;
    LoginNo loginNo;

    static inline StatoAccesso classe;  // `configuration` and `auth`
    static inline engine::Handle<LoginSchermataBase> questoBase;

    // The screen's start(): the Apple manager, the configuration, the Google sign-out handler.
    void start_schermata();
    void log_out();
    void login_test(const std::string& id);

    // The global sign-out's first step when no base is live any more (the player signs out on
    // another scene): the friends list and the providers, with the class-wide state; the
    // per-screen signOut handlers went with their screen.
    static void log_out_senza_schermata();

    static void reset_class_state();

  protected:
    void start() override;
    void update() override;
    StatoAccesso& stato() override { return classe; }
    void inizio_flusso() override;
    void token_pronto(const std::string& token) override;
    void flusso_fallito() override;
};

}  // namespace pig::account

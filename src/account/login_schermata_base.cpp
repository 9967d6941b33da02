/*
 * Runs the Google and Apple sign-in flows and the provider sign-out for the screens built on
 * FlussiAccesso. A flow calls inizio_flusso, trades the provider's credential for a user of the
 * authentication service, asks that user for an identity token in chiedi_token, and reports
 * through token_pronto or flusso_fallito while the screen lives. Google, service and token
 * completions pass through sul_principale; Apple's callbacks come from the plug-in's Update(),
 * which the screen calls each frame. Configuration and service instance are kept in stato(),
 * shared by screens of one kind. LoginSchermataBase forwards the reports to its partner's handlers
 * and registers the global sign-out step.
 */
#include "account/login_schermata_base.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include "account/navigazione.hpp"
#include "account/nonce.hpp"
#include "friends/lista_amici.hpp"
#include "log/log.hpp"
#include "session/parametri_comunicazione_base.hpp"

using pig::log::log_error;
using pig::log::log_info;

namespace pig::account {

namespace {
// A completion that may come from any thread, run on the main thread while the screen lives.
template <class T, class F>
auto sul_principale(engine::Handle<FlussiAccesso> h, F f) {
    // The handle is only carried on the calling thread; it is resolved inside the posted task, on
    // the main thread, so the screen cannot vanish between the check and the call. If it is
    // already gone, the value is dropped.
    return [h, f = std::move(f)](T valore) mutable {
        CompletamentiPrincipali::post([h, f, valore = std::move(valore)]() mutable {
            if (FlussiAccesso* s = h.get()) f(*s, std::move(valore));
        });
    };
}

void svuota_amici() {
    if (auto* p = ParametriComunicazioneBase::questoBase.get())
        p->clearListaAmici();
    else
        ListaAmici::amici.clear();  // no controller here: the table must not outlive the account
}
}  // namespace

// ---- start() steps

void FlussiAccesso::crea_manager_apple() {
    // The manager stays null when no Apple service is installed or the platform is unsupported.
    // update() then skips it, and login_apple2 reports a failed flow.
    auto apple = ServiziAccesso::apple();
    if (apple && apple->IsCurrentPlatformSupported()) appleAuthManager = apple->CreateManager();
}

void FlussiAccesso::crea_configurazione() {
    StatoAccesso& s = stato();
    // Filled once per kind of screen: a later screen with another webClientId keeps the first
    // configuration until the class state is reset.
    if (!s.configuration) {
        GoogleSignInConfiguration c;
        c.WebClientId = webClientId;
        c.RequestIdToken = true;
        s.configuration = c;
    }
}

void FlussiAccesso::iscrivi_sign_out_google() {
    // The plug-in is looked up when the event is raised, not here, so the one installed at that
    // moment is signed out.
    signOut.subscribe([] {
        if (auto g = ServiziAccesso::google()) g->SignOut();
    });
}

void FlussiAccesso::controlla_dipendenze() {
    // The result is ignored: no flow waits for this check or depends on it.
    if (auto auth = ServiziAccesso::DefaultInstance()) auth->CheckDependencies([](bool) {});
}

void FlussiAccesso::prepara_plugin(IGoogleSignIn& g, const StatoAccesso& s) {
    auto& c = g.Configuration();
    // A plug-in that already has a configuration keeps it. Otherwise it gets a copy of the
    // class-wide one, or a default one if none was made, and the flags below change only the
    // plug-in's copy.
    if (c) return;
    c = s.configuration.value_or(GoogleSignInConfiguration{});
    c->UseGameSignIn = false;
    c->RequestEmail = true;
    c->RequestIdToken = true;
}

// ---- Google

void FlussiAccesso::login_google2() {
    login_google_con(ServiziAccesso::google());
}

void FlussiAccesso::login_google_con(const std::shared_ptr<IGoogleSignIn>& plugin) {
    // The start is reported before any check, so that a failure reported below always follows a
    // start.
    inizio_flusso();
    if (!plugin) {
        log_error("Google sign-in: not available here");
        flusso_fallito();
        return;
    }
    prepara_plugin(*plugin, stato());
    // Stored before SignIn because OnGoogleAuthenticationFinished takes the service from the
    // class-wide state.
    stato().auth = ServiziAccesso::DefaultInstance();
    plugin->SignIn(sul_principale<GoogleSignInRisultato>(
        this,
        [](FlussiAccesso& s, GoogleSignInRisultato r) { s.OnGoogleAuthenticationFinished(r); }));
}

void FlussiAccesso::OnGoogleAuthenticationFinished(const GoogleSignInRisultato& task) {
    if (task.esito == Esito::fallito) {
        for (const auto& e : task.errori) log_error("Google sign-in: {}", e);
        // A failure with an empty error list would otherwise leave no trace in the log.
        if (task.errori.empty()) log_error("Google sign-in failed");
        flusso_fallito();
        return;
    }
    if (task.esito == Esito::annullato) {
        log_info("Google sign-in cancelled");
        flusso_fallito();
        return;
    }
    // The local shared_ptr keeps the service alive through the call, even if the class-wide one is
    // replaced meanwhile.
    auto auth = stato().auth;
    if (!auth) {
        log_error("sign-in: no authentication service");
        flusso_fallito();
        return;
    }
    auth->SignInWithCredential(
        IAuthService::GoogleCredential(task.user.IdToken),
        sul_principale<SignInRisultato>(this, [](FlussiAccesso& s, SignInRisultato r) {
            // Success without a user counts as failure too, since there would be nobody to ask for
            // a token. A cancelled sign-in ends the flow without an error line.
            if (r.esito != Esito::riuscito || !r.user) {
                if (r.esito == Esito::fallito)
                    log_error("sign-in with the service failed: {}", r.errore);
                s.flusso_fallito();
                return;
            }
            s.chiedi_token(r.user, true);
        }));
}

// Last step of both flows. Google passes log_errori true; Apple passes false, so there a failed
// token request reaches the screen but not the log.
void FlussiAccesso::chiedi_token(const std::shared_ptr<IAuthUser>& user, bool log_errori) {
    user->TokenAsync(true, sul_principale<TokenRisultato>(
                               this, [log_errori](FlussiAccesso& s, TokenRisultato t) {
                                   if (t.esito == Esito::riuscito) {
                                       log_info("sign-in: identity token ready for the server");
                                       s.token_pronto(t.token);
                                       return;
                                   }
                                   if (log_errori)
                                       for (const auto& e : t.errori)
                                           log_error("identity token: {}", e);
                                   s.flusso_fallito();
                               }));
}

// ---- Apple

void FlussiAccesso::login_apple2() {
    inizio_flusso();
    try {
        const std::string rawNonce = GenerateRandomString(32);
        const std::string nonce = GenerateSHA256NonceFromRawNonce(rawNonce);
        // Thrown rather than returned, so that a missing manager ends in the same catch as a
        // failed random source: one flusso_fallito and one log line.
        if (!appleAuthManager) throw std::runtime_error("Apple sign-in is not supported here");
        engine::Handle<FlussiAccesso> h(this);
        // Both callbacks hold the weak handle instead of this, because the answer can come after
        // the screen is destroyed. rawNonce is captured by value: it is needed again when the
        // credential arrives, after this function's locals are gone.
        appleAuthManager->LoginWithAppleId(
            AppleLoginOptions{true, true}, nonce, std::nullopt,
            [h, rawNonce](const AppleCredential& c) {
                FlussiAccesso* s = h.get();
                if (!s) return;
                // A credential without an Apple ID part has no identity token to trade, so the
                // flow ends here as failed.
                if (!c.apple_id) {
                    s->flusso_fallito();
                    return;
                }
                s->PerformFirebaseAuthentication(c, rawNonce, [h](std::shared_ptr<IAuthUser> user) {
                    FlussiAccesso* s2 = h.get();
                    if (!s2) return;
                    if (!user) {
                        s2->flusso_fallito();
                        return;
                    }
                    s2->chiedi_token(user, false);
                });
            },
            [h](const std::string& errore) {
                log_error("Apple sign-in: {}", errore);
                if (FlussiAccesso* s = h.get()) s->flusso_fallito();
            });
    } catch (const std::exception& e) {
        // Covers only what is thrown during this call; a later provider error comes through the
        // error callback above.
        flusso_fallito();
        log_error("Apple sign-in: {}", e.what());
    }
}

void FlussiAccesso::PerformFirebaseAuthentication(
    const AppleCredential& credential, const std::string& rawNonce,
    std::function<void(std::shared_ptr<IAuthUser>)> callback) {
    // The plug-in delivers both tokens as bytes; the credential takes them as text, copied
    // unchanged.
    const std::string identityToken(credential.IdentityToken.begin(),
                                    credential.IdentityToken.end());
    const std::string authorizationCode(credential.AuthorizationCode.begin(),
                                        credential.AuthorizationCode.end());
    const AuthCredential c = IAuthService::OAuthCredential(
        IAuthService::kAppleProvider, identityToken, rawNonce, authorizationCode);
    stato().auth = ServiziAccesso::DefaultInstance();
    auto auth = stato().auth;
    if (!auth) {
        // A made-up failed result takes the same path as a real one, so the caller's callback
        // still gets its nullptr and can end the flow.
        HandleSignInWithUser({Esito::fallito, nullptr, "no authentication service"}, callback);
        return;
    }
    auth->SignInWithCredential(
        c, sul_principale<SignInRisultato>(
               this, [callback = std::move(callback)](FlussiAccesso&, SignInRisultato r) {
                   HandleSignInWithUser(r, callback);
               }));
}

// Calls back once in each branch: with the user on success, with nullptr on cancellation, failure
// or a result without a user. It touches no screen state, so it can be static.
void FlussiAccesso::HandleSignInWithUser(
    const SignInRisultato& task, const std::function<void(std::shared_ptr<IAuthUser>)>& callback) {
    if (task.esito == Esito::annullato) {
        log_info("sign-in with the service was cancelled");
        callback(nullptr);
    } else if (task.esito == Esito::fallito || !task.user) {
        log_error("sign-in with the service failed: {}", task.errore);
        callback(nullptr);
    } else {
        log_info("sign-in with the service completed: user {}", task.user->UserId());
        callback(task.user);
    }
}

// ---- sign-out and small hooks

void FlussiAccesso::OnSignOut() {
    try {
        if (auto g = ServiziAccesso::google()) {
            // No sign-in may have run since the plug-in was installed, so it may still lack a
            // configuration at this point.
            prepara_plugin(*g, stato());
            g->SignOut();
        }
        if (auto auth = ServiziAccesso::DefaultInstance()) auth->SignOut();
        signOut.raise();
    } catch (const std::exception& e) {
        // The exception stops here, so that Navigazione::logout, which calls this through its
        // hook, still goes on to the server's logout.
        log_error("sign-out: {}", e.what());
    }
}

void FlussiAccesso::OnDisconnect() {
    if (auto g = ServiziAccesso::google()) g->Disconnect();
}

// The text is not used: any error reported here simply ends the flow as failed.
void FlussiAccesso::fncError(const std::string&) {
    flusso_fallito();
}

// ---- LoginSchermataBase

void LoginSchermataBase::start() {
    questoBase = this;
    start_schermata();
    controlla_dipendenze();
    // From now on the global sign-out begins with the providers' sign-out. It stays after this
    // screen is gone: the player usually signs out from another scene, and the providers'
    // session outlives the screen that opened it.
    Navigazione::set_sign_in_sign_out([] {
        // The handle is read when the sign-out happens, so the hook serves whichever base is live
        // then, not necessarily the one that registered it.
        if (LoginSchermataBase* b = questoBase.get())
            b->log_out();
        else
            log_out_senza_schermata();
    });
}

void LoginSchermataBase::start_schermata() {
    crea_manager_apple();
    crea_configurazione();
    iscrivi_sign_out_google();
}

void LoginSchermataBase::update() {
    // The Apple plug-in delivers its callbacks from Update(); without this call an Apple sign-in
    // would never finish.
    if (appleAuthManager) appleAuthManager->Update();
}

void LoginSchermataBase::log_out() {
    // The friends go first, so they are cleared even if a provider's sign-out throws.
    svuota_amici();
    OnSignOut();
}

void LoginSchermataBase::log_out_senza_schermata() {
    svuota_amici();
    try {
        if (auto g = ServiziAccesso::google()) g->SignOut();
        if (auto auth = ServiziAccesso::DefaultInstance()) auth->SignOut();
    } catch (const std::exception& e) {
        log_error("sign-out: {}", e.what());
    }
}

// Only signals the start of a wait; the id is not used here.
void LoginSchermataBase::login_test(const std::string&) {
    if (attendereLogin) attendereLogin();
}

// The three overrides below check their handler first, because calling an empty std::function
// throws std::bad_function_call. With no partner the reports go nowhere.
void LoginSchermataBase::inizio_flusso() {
    if (attendereLogin) attendereLogin();
}
void LoginSchermataBase::token_pronto(const std::string& token) {
    if (login) login(token);
}
void LoginSchermataBase::flusso_fallito() {
    if (loginNo) loginNo();
}

// The sign-out hook is not cleared here: Navigazione holds it and has its own reset.
void LoginSchermataBase::reset_class_state() {
    classe = {};
    questoBase = {};
}

}  // namespace pig::account

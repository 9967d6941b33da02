/*
 * Drives the account deletion from the confirmation window to the final sign-out. EliminaClick
 * opens the window, whose answers switch between the normal and the sign-in view. A provider flow
 * inherited from FlussiAccesso then ends in token_pronto, which starts the login routine, or in
 * login_no through the loginNo handler. The routine waits for the connection, queues the sign-in
 * and the deletion request, gives them time to leave and signs out. The session controller is
 * looked up at each use, and the callbacks hold weak handles.
 */
#include "account/login_schermata_elimina.hpp"

#include "account/dati_online.hpp"
#include "account/login_schermata.hpp"
#include "account/navigazione.hpp"
#include "engine/engine.hpp"
#include "log/log.hpp"
#include "protocol/comunicazione.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "session/parametri_comunicazione_base.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/righe.hpp"

using pig::log::log_error;
using pig::log::log_info;
using pig::protocol::Comunicazione;

namespace pig::account {

namespace {
// An empty handle or a destroyed object is skipped, which lets finestraNormale stay unconfigured.
void mostra(const engine::Handle<engine::GameObject>& o, bool si) {
    if (engine::GameObject* g = o.get()) g->set_active(si);
}
}  // namespace

void LoginSchermataElimina::start() {
    crea_configurazione();
    iscrivi_sign_out_google();
    crea_manager_apple();
    controlla_dipendenze();
    // A Behaviour handle: the field `id` hides Object::id().
    const engine::Handle<engine::Behaviour> self(static_cast<engine::Behaviour*>(this));
    // flusso_fallito calls this handler, so a failed or cancelled provider flow reaches the
    // session controller through login_no.
    loginNo = [self] {
        if (auto* s = static_cast<LoginSchermataElimina*>(self.get())) s->login_no();
    };
    // Raised by OnSignOut, after the providers' sign-out calls.
    signOut.subscribe([self] {
        if (auto* s = static_cast<LoginSchermataElimina*>(self.get()))
            rimuovi_canale_push(static_cast<std::uint64_t>(s->id));
    });
}

void LoginSchermataElimina::attenderelogin() {
    log_info("a");
    if (auto* p = ParametriComunicazioneBase::questoBase.get()) p->attenderelogin();
    log_info("b");
}

void LoginSchermataElimina::login_test(const std::string&) {
    attenderelogin();
}

void LoginSchermataElimina::login_no() {
    if (auto* p = ParametriComunicazioneBase::questoBase.get()) p->no_login();
}

void LoginSchermataElimina::EliminaClick() {
    ParametriComunicazioneBase* p = ParametriComunicazioneBase::questoBase.get();
    VariabiliGlobaliBase* g = VariabiliGlobaliBase::questoBase.get();
    RichiestaConferma* finestra = p ? p->finestraConferma.get() : nullptr;
    ElencoAnimazioni* lista = g ? g->elencoGlobale.get() : nullptr;
    // A non-null finestra implies a non-null p, so p can be used below without another check. If
    // either object is missing, no question is shown and nothing is deleted.
    if (!finestra || !lista) {
        log_error("account deletion: no confirmation window on this screen");
        return;
    }
    // A Behaviour handle: the field `id` hides Object::id().
    const engine::Handle<engine::Behaviour> self(static_cast<engine::Behaviour*>(this));
    engine::Handle<ParametriComunicazioneBase> sessione(p);
    const std::string messaggio = LeggiTesti::leggiRiga(texts::lines::multi_delete_question) +
                                  "\n" + LeggiTesti::leggiRiga(texts::lines::multi_delete_warning);
    finestra->visualizzaFinestraConferma(
        [self] {
            if (auto* s = static_cast<LoginSchermataElimina*>(self.get())) s->EliminaOk();
        },
        [self] {
            if (auto* s = static_cast<LoginSchermataElimina*>(self.get())) s->EliminaAnnulla();
        },
        [self, sessione] {
            // The two handles are checked separately: the controller closes its windows even if
            // this screen is already gone.
            if (auto* s = static_cast<LoginSchermataElimina*>(self.get()))
                mostra(s->finestraNormale, false);
            if (auto* c = sessione.get()) c->chiudiFinestre();
        },
        *lista, messaggio);
}

// Confirming only shows the sign-in view; no request is sent before token_pronto.
void LoginSchermataElimina::EliminaOk() {
    mostra(finestraLogin, true);
    mostra(finestraNormale, false);
}

void LoginSchermataElimina::EliminaAnnulla() {
    mostra(finestraLogin, false);
    mostra(finestraNormale, true);
}

void LoginSchermataElimina::token_pronto(const std::string& token) {
    start_routine(login(token));
}

// ext_id is taken by value so that the coroutine frame owns a copy: the reference given to
// token_pronto may be dead by the time the routine resumes.
engine::Routine LoginSchermataElimina::login(std::string ext_id) {
    co_await engine::next_frame();
    // There is no time limit here: the routine stays suspended until the connection can send.
    co_await engine::wait_until{[] { return pronto_a_inviare(); }};
    log_info("ext: ");
    // Read after the wait, because the protocol object may have changed in the meantime.
    Comunicazione* c = Comunicazione::attuale.load();
    if (!c) {
        log_error("account deletion: no protocol object, nothing is sent");
        co_return;
    }
    // The sign-in with the fresh token is issued before the deletion request, which needs a
    // signed-in account.
    c->login_comune();
    c->login_ext(ext_id);
    c->eliminaNickAuto();
    // The sign-out below closes the connection, which drops whatever is still queued: the
    // requests above would never leave. So they are given, frame by frame, the time to be
    // written by the connection's per-frame step, at most kAttesaScrittura seconds; the frame
    // loop goes on meanwhile. The server's answer is not awaited.
    const double fine = engine::game_clock().unscaled_time() + kAttesaScrittura;
    // With the clock at 10.0 the loop ends when the queue is empty, or at 13.0 with requests still
    // in it. Unscaled time keeps the limit independent of the game's time scale.
    while (c->outgoing_queued() > 0 && engine::game_clock().unscaled_time() < fine)
        co_await engine::next_frame();
    DatiOnline::logout();
    Navigazione::logout();
    c->logout();
}

}  // namespace pig::account

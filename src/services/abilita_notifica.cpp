/*
 * Registers the program for push messages and turns the game server's messages into a desktop
 * notice, a request on the protocol object and a change of scene. Registration is a chain of
 * completions: dependency check, then topic and token requests, then the token goes to the
 * settings and, with a login in place, to the server. A received message goes through a handler
 * subscribed once per run to the live object, which starts a routine that can wait over many
 * frames. Class-wide state (queue, handler token, login subscription, first-run flag) outlives a
 * scene's object, so tests must reset it.
 */
#include "services/abilita_notifica.hpp"

#include <algorithm>
#include <exception>

#include "account/dati_online.hpp"
#include "account/navigazione.hpp"
#include "account/scene.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "protocol/comunicazione.hpp"
#include "services/decimale.hpp"
#include "services/inviti_accettati.hpp"
#include "services/notifier.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/righe.hpp"

namespace pig::services {

using pig::log::log_error;
using pig::log::log_info;
using pig::protocol::Comunicazione;

namespace {

// Requests go on the program's one protocol object; before the first online screen made it
// there is none, and the request is logged and skipped.
Comunicazione* protocollo(const char* per) {
    Comunicazione* c = Comunicazione::attuale.load();
    if (!c) log_info("push: no server connection yet, {} not sent", per);
    return c;
}

// A text lookup that throws must not cost the player the notice, so the fixed English sentence
// stands in for it.
std::string riga(pig::texts::TextLine l, const char* riserva) {
    try {
        return LeggiTesti::leggiRiga(l);
    } catch (const std::exception&) {
        return riserva;
    }
}

// The game's notifications also reach a player whose window is not in front.
void avviso_desktop(const DatiMessaggio& d) {
    // Both iterators are tested before they are dereferenced; a message from another sender,
    // without a command or with an unknown one ends without a notice.
    const auto sender = d.find("sender");
    const auto cmd = d.find("gioco_base_cmd");
    if (sender == d.end() || sender->second != "gioco_base" || cmd == d.end()) return;
    const char* riserva = nullptr;
    pig::texts::TextLine testo{};
    if (cmd->second == "giocare_con") {
        testo = pig::texts::lines::notice_friend_invites;
        riserva = "A friend wants to play with you";
    } else if (cmd->second == "partita_disponibile") {
        testo = pig::texts::lines::notice_match_available;
        riserva = "A match is about to start";
    } else {
        return;
    }
    Notifier::notify(riga(pig::texts::lines::notice_title, "Pig"), riga(testo, riserva));
}

void invia_add_channel_id(std::uint64_t id, const std::string& token) {
    if (auto* c = protocollo("add_channel_id")) c->add_channel_id(id, token);
}

}  // namespace

// ---- InvitiAccettati

void InvitiAccettati::segna(std::uint64_t id, const std::string& dato) {
    // Appends at the back and drops from the front, so beyond kMassimo entries the oldest
    // invitation is forgotten first. A repeated pair is stored again and takes a place of its own.
    accettati_.emplace_back(id, dato);
    while (accettati_.size() > kMassimo) accettati_.pop_front();
}

// Both parts must match: the same id with another dato does not count. An entry already pushed out
// by newer ones is no longer found.
bool InvitiAccettati::contiene(std::uint64_t id, const std::string& dato) {
    return std::find(accettati_.begin(), accettati_.end(), std::pair{id, dato}) != accettati_.end();
}

void InvitiAccettati::reset() {
    accettati_.clear();
}

// ---- AbilitaNotifica

MainThreadQueue& AbilitaNotifica::principale() {
    static MainThreadQueue q;
    return q;
}

// If `fai` throws, the handler is not subscribed; awake() relies on running the whole step again
// in that case.
void AbilitaNotifica::start(Gestore evento, const std::function<void()>& fai) {
    fai();
    PutFirebaseActionNotification(std::move(evento));
}

// One handler at most: a registration run again after a failure must not act on each message
// twice (a friend's invitation accepted twice).
void AbilitaNotifica::PutFirebaseActionNotification(Gestore evento) {
    // Token 0 means that no handler is subscribed yet. The old one is removed before its token is
    // overwritten, since the token is the means to unsubscribe it.
    if (iscrizione_) push_service().message_received.unsubscribe(iscrizione_);
    iscrizione_ = push_service().message_received.subscribe(std::move(evento));
}

void AbilitaNotifica::GetToken(bool b, const std::string& canale, InviaToken inviaToken) {
    SettaNotificaE(b, canale, std::move(inviaToken));
}

// The callbacks hold copies of the topic and the receiver, because this call may have returned
// long before the check completes. The next step is posted rather than called, so that it runs
// from update() on the main thread.
void AbilitaNotifica::SettaNotificaE(bool, const std::string& canale, InviaToken inviaToken) {
    push_service().check_dependencies([canale, inviaToken](const PushTask& task) {
        if (task.stato != PushTask::Stato::completato) return;  // silently, as a failed check
        principale().post([canale, inviaToken] { IE_GetToken(canale, inviaToken); });
    });
}

// Topic and token are requested independently: a failed subscription is logged but does not hold
// back the token. The receiver runs only when the token task completed, so a cancelled or failed
// task never overwrites a saved token.
void AbilitaNotifica::IE_GetToken(const std::string& canale, InviaToken inviaToken) {
    push_service().subscribe(canale, [](const PushTask& task) {
        principale().post([task] { LogTaskCompletion(task, "SubscribeAsync"); });
    });
    push_service().get_token([inviaToken](const PushTask& task) {
        principale().post([task, inviaToken] {
            if (LogTaskCompletion(task, "GetTokenAsync")) inviaToken(task.risultato);
        });
    });
}

// The outcome is ignored here. During registration IE_GetToken() subscribes the same topic again
// and logs how that went.
void AbilitaNotifica::iniscrivitiAlCanale(const std::string& nomeCanale) {
    push_service().subscribe(nomeCanale, [](const PushTask&) {});
}

// The result decides whether the caller may use the task's value: true for a completed task, false
// for a cancelled or failed one. A failure logs each of its errors on a line of its own.
bool AbilitaNotifica::LogTaskCompletion(const PushTask& task, const std::string& operation) {
    switch (task.stato) {
        case PushTask::Stato::completato:
            log_info("{} completed", operation);
            return true;
        case PushTask::Stato::annullato:
            log_info("{} cancelled", operation);
            return false;
        case PushTask::Stato::fallito:
            log_info("{} failed", operation);
            for (const auto& e : task.errori) log_error("{}: {}", operation, e);
            return false;
    }
    return false;
}

void AbilitaNotifica::FirebaseMessaging_MessageReceived(const void*, const MessaggioPush&) {}

// While two scenes' objects exist together, only the one in `questo` drives the class-wide queue
// and the service. The queue runs before poll(), so whatever is posted during poll() waits for the
// next frame.
void AbilitaNotifica::update() {
    if (questo.get() != this) return;
    principale().run();
    push_service().poll();
}

// Clearing the queue also drops completions still waiting in it, so an earlier run's token cannot
// arrive after the reset.
void AbilitaNotifica::reset_class_state() {
    if (iscrizione_) push_service().message_received.unsubscribe(iscrizione_);
    iscrizione_ = 0;
    questo = {};
    principale().clear();
}

// ---- AbilitaNotificaD

void AbilitaNotificaD::awake() {
    // Set in every scene, before the first-run test, because the handler subscribed by the first
    // object finds its target through this handle.
    questo = this;
    if (!prima) return;
    // Cleared before the work starts, so a failure below does not make the next scene's object
    // register again.
    prima = false;
    // The message handler captures nothing and looks up `questo` per message, as it outlives this
    // object. The inner step may capture `this` because start() calls it at once.
    const auto avvia = [this] {
        start(
            [](const MessaggioPush& m) {
                if (auto* q = questo.get()) q->FirebaseMessaging_MessageReceived(nullptr, m);
            },
            [this] { SettaNotificaE(false, nomeNotificaCanale, ricevi_token); });
    };
    try {
        iniscrivitiAlCanale(nomeNotificaCanale);
        // The token saved by an earlier run is loaded before registration starts, so a newly
        // received one replaces it and not the other way round.
        id_push_token = engine::settings().find_string(chiave_token).value_or("");
        avvia();
        login_token_ = DatiOnline::onLogin.subscribe(invia_token_salvato);
        login_iscritto_ = true;
        // With a login already in place the saved token goes out now, without waiting for the next
        // login event.
        if (DatiOnline::giocoLoggato == 1) invia_add_channel_id(DatiOnline::id, id_push_token);
    } catch (const std::exception& e) {
        // The registration must not be lost to a failing step: run it (once more if it ran).
        avvia();
        log_error("push registration: {}", e.what());
    }
}

// The token is saved even when no object is live or nobody is logged in; in the latter case
// invia_token_salvato() sends it at the next login.
void AbilitaNotificaD::ricevi_token(const std::string& token) {
    if (auto* q = dynamic_cast<AbilitaNotificaD*>(questo.get())) q->id_push_token = token;
    engine::settings().set_string(chiave_token, token);
    engine::settings().save();
    if (DatiOnline::giocoLoggato == 1) invia_add_channel_id(DatiOnline::id, token);
}

// Reads the settings rather than an object's field, so it needs no live object and sends the token
// saved last. Without a connection or a saved token nothing is sent.
void AbilitaNotificaD::invia_token_salvato(std::uint64_t id) {
    Comunicazione* c = Comunicazione::attuale.load();
    if (!c) return;
    const auto token = engine::settings().find_string(chiave_token);
    if (token) c->add_channel_id(id, *token);
}

// The notice is shown at once, while the routine may still wait for the connection. It runs on
// this object and ends with it.
void AbilitaNotificaD::FirebaseMessaging_MessageReceived(const void*, const MessaggioPush& e) {
    avviso_desktop(e.data);
    start_routine(messaggio(e.data));
}

bool AbilitaNotificaD::connesso() {
    if (connessione_pronta) return connessione_pronta();
    Comunicazione* c = Comunicazione::attuale.load();
    return c && !TieniConnessione::Connessione::disconnesso.load() &&
           !c->str_numero_connessione().empty();
}

// Takes the data by value: the routine goes on after the handler has returned, when a reference to
// the message could be dangling.
engine::Routine AbilitaNotificaD::messaggio(DatiMessaggio data) {
    const auto sender = data.find("sender");
    if (sender == data.end() || sender->second != "gioco_base") co_return;
    // Throws on a missing command: the routine ends there, logged, and nothing is sent.
    const std::string cmd = data.at("gioco_base_cmd");
    if (cmd == "giocare_con") {
        if (sessione_viva && sessione_viva()) {
            log_info("push: giocare_con left to the in-app request of this screen");
            co_return;
        }
        // Waits at least one frame, then as long as the connection takes; there is no time limit.
        co_await engine::next_frame();
        while (!connesso()) co_await engine::next_frame();
        // All fields are read before anything is sent, so a missing one ends the routine with no
        // request, no recorded invitation and no change of scene.
        const std::uint64_t id = richiedi_u64(data.at("gioco_base_id"), "gioco_base_id");
        const std::string dato = data.at("gioco_base_dato");
        const std::string connessione = data.at("gioco_base_connessione");
        // The protocol object is loaded afresh after the wait, since it may not have existed when
        // the message arrived.
        Comunicazione::attuale.load()->giocare_con(id, dato, true, connessione);
        InvitiAccettati::segna(id, dato);
        pig::account::Navigazione::vaiAPartita();
    } else if (cmd == "partita_disponibile") {
        // Without a protocol object the request is skipped, but the player is still taken to the
        // multi scene.
        if (auto* c = protocollo("entra_in_scatto")) {
            c->entra_in_scatto();
            c->scattoAutomatico = true;
        }
        pig::account::Navigazione::vai(pig::account::scena::multi);
    }
}

// The base part must be called by name, as this static function hides it. Setting `prima` again
// lets the next object created register anew.
void AbilitaNotificaD::reset_class_state() {
    AbilitaNotifica::reset_class_state();
    // The separate flag tells whether login_token_ holds a real subscription, so no particular
    // token value has to mean "none".
    if (login_iscritto_) DatiOnline::onLogin.unsubscribe(login_token_);
    login_iscritto_ = false;
    prima = true;
    sessione_viva = {};
    connessione_pronta = {};
    InvitiAccettati::reset();
}

}  // namespace pig::services

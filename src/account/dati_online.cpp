/*
 * Keeps the player's identity in class-wide fields, mirrors them to the settings store and turns
 * them into sign-in requests. awake() reads the saved keys back and, if settato is set, starts a
 * routine that waits for the connection, while riconnettiti() sends at once; both end in
 * invia_login(). The functions that change the identity set the fields and then save. Where
 * onLogout is raised, it comes before the flags change, and vaiAPrima() and mono() come after the
 * save.
 */
#include "account/dati_online.hpp"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "account/navigazione.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "protocol/comunicazione.hpp"
#include "texts/nome_utente.hpp"
#include "texts/opzioni.hpp"

using pig::log::log_error;
using pig::log::log_info;
using pig::protocol::Comunicazione;

namespace {

// A reading that cannot be converted ends the restore.
struct LetturaFallita : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A missing integer key reads as 0; a key that holds text is not an integer.
std::int32_t leggi_intero(const pig::engine::SettingsStore& s, const char* chiave) {
    // An empty result covers both a missing key and one of another type; has_key() below tells the
    // two apart.
    if (auto v = s.find_int(chiave)) return *v;
    if (!s.has_key(chiave)) return 0;
    throw LetturaFallita(fmt::format("\"{}\" is not an integer", chiave));
}

// Decimal digits only; a missing key reads as empty text, which is not a number.
std::uint64_t leggi_u64(const pig::engine::SettingsStore& s, const char* chiave) {
    const std::optional<std::string> testo = s.find_string(chiave);
    if (!testo && s.has_key(chiave))
        throw LetturaFallita(fmt::format("\"{}\" is not text", chiave));
    const std::string t = testo.value_or("");
    std::uint64_t v = 0;
    const auto* fine = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data(), fine, v);
    // The whole text must be one number that fits 64 bits: "12a" stops at the "a", so ptr != fine;
    // "-5" and a number above 18446744073709551615 set ec.
    if (t.empty() || ec != std::errc{} || ptr != fine)
        throw LetturaFallita(fmt::format("\"{}\" is not a number: \"{}\"", chiave, t));
    return v;
}

std::string leggi_testo(const pig::engine::SettingsStore& s, const char* chiave) {
    if (auto v = s.find_string(chiave)) return *v;
    if (!s.has_key(chiave)) return {};
    throw LetturaFallita(fmt::format("\"{}\" is not text", chiave));
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------------

pig::protocol::IParametriComunicazioneBase* DatiOnline::sessione() {
    // Loaded once into a local, so the null check and the use see the same pointer.
    Comunicazione* c = Comunicazione::attuale.load();
    return c ? c->collegamenti.questoBase.load() : nullptr;
}

bool DatiOnline::multiplayer_o_sceltaBase() {
    auto* s = sessione();
    return s && (s->multiplayer() || s->sceltaBase());
}

void DatiOnline::log_giocoLoggato() {
    log_info("giocoLoggato {}", giocoLoggato);
}

void DatiOnline::invia_login(Comunicazione& c) {
    // The account wins if both flags are 1; with both at 0 nothing is sent. login_comune() goes
    // ahead of the account request only, not of the guest one.
    if (giocoLoggato == 1) {
        c.login_comune();
        c.login_id_pin(id, pin);
    } else if (giocoGuest == 1) {
        c.StartGuest(nome_utente);
    }
}

// ---- changes of identity -------------------------------------------------------------------

void DatiOnline::Login(std::uint64_t nuovo_id) {
    settato = 1;
    id = nuovo_id;
    // Handlers already see the new id and settato, but nothing is saved yet. An id of 0 is stored
    // without an event.
    if (nuovo_id != 0) onLogin.raise(nuovo_id);
    salva();
}

void DatiOnline::LoginGuest() {
    giocoLoggato = 0;
    giocoGuest = 1;
    log_giocoLoggato();
    id = 0;
    settato = 1;
    salva();
}

void DatiOnline::GiocoOnline(std::uint64_t nuovo_id, std::int32_t nuovo_pin,
                             std::int32_t nuovo_auth, std::uint64_t nuovo_link_auth) {
    // onLogin runs first, while the flags and numbers are still the old ones.
    Login(nuovo_id);
    // Login() has just saved the new id beside the old PIN and flags; the salva() below replaces
    // that mix with the complete identity.
    giocoLoggato = 1;
    giocoGuest = 0;
    settato = 1;
    pin = nuovo_pin;
    auth = nuovo_auth;
    link_auth = nuovo_link_auth;
    salva();
}

void DatiOnline::Logout() {
    settato = 0;
    id = 0;
    salva();
}

void DatiOnline::logout() {
    // Saves the cleared id and settato before the rest is touched; the last salva() then stores
    // the other zeros. The PIN becomes 0 here, not pin_iniziale, and onLogout is not raised.
    Logout();
    giocoLoggato = 0;
    pin = 0;
    auth = 0;
    link_auth = 0;
    giocoGuest = 0;
    settato = 0;
    id = 0;
    pig::account::Navigazione::vai(pig::account::scena::accesso);
    salva();
}

void DatiOnline::GiocoOffline() {
    // Raised while the flags still hold their old values; an id of 0 means there is no account to
    // announce. The id itself is kept and saved, but with settato at 0 the next awake() starts no
    // sign-in.
    if (id != 0) onLogout.raise(id);
    giocoLoggato = 0;
    settato = 0;
    log_giocoLoggato();
    giocoGuest = 0;
    salva();
    if (multiplayer_o_sceltaBase()) pig::account::Navigazione::vaiAPrima();
}

void DatiOnline::GiocoSingolo() {
    if (id != 0) onLogout.raise(id);
    // settato stays as it was, unlike in GiocoOffline(). A later awake() may therefore start the
    // sign-in routine, which sends nothing while both flags are 0.
    giocoLoggato = 0;
    log_giocoLoggato();
    giocoGuest = 0;
    salva();
    pig::account::Navigazione::mono();
}

void DatiOnline::GiocoLoggatoGuest() {
    if (id != 0) onLogout.raise(id);
    // Without a session controller only the name window is skipped: the guest flag is still set
    // and saved below.
    if (auto* s = sessione()) {
        s->login_guest();
    } else {
        log_error("guest sign-up: no session controller, no name window");
    }
    giocoLoggato = 0;
    log_giocoLoggato();
    giocoGuest = 1;
    // Cleared only now, because onLogout above needed the old id.
    id = 0;
    salva();
    if (multiplayer_o_sceltaBase()) pig::account::Navigazione::vaiAPrima();
}

void DatiOnline::loginOk(bool ok) {
    if (ok && multiplayer_o_sceltaBase()) pig::account::Navigazione::vaiAPrima();
}

void DatiOnline::salva() {
    auto& s = pig::engine::settings();
    s.set_int(chiave_settato, settato);
    s.set_int(chiave_giocoLoggato, giocoLoggato);
    // The two 64-bit numbers are stored as decimal text, which leggi_u64() parses back. Zero
    // becomes "0", not empty text, so it reads back without an error.
    s.set_string(chiave_id, std::to_string(id));
    s.set_int(chiave_pin, pin);
    s.set_int(chiave_auth, auth);
    s.set_string(chiave_link_auth, std::to_string(link_auth));
    s.set_string(chiave_nome_utente, nome_utente);
    s.set_int(chiave_giocoGuest, giocoGuest);
}

// ---- sign-in towards the server --------------------------------------------------------------

void DatiOnline::riconnettiti() {
    Comunicazione* c = Comunicazione::attuale.load();
    if (!c) {
        log_error("sign-in again: no protocol object");
        return;
    }
    invia_login(*c);
}

pig::engine::Routine DatiOnline::loginDopoConnessione() {
    // Suspends before anything is sent, so even with the connection already up the request waits
    // for a later frame.
    co_await pig::engine::next_frame();
    // The protocol object may not exist yet either: it comes with the first online screen.
    co_await pig::engine::wait_until{[] {
        return Comunicazione::attuale.load() != nullptr &&
               TieniConnessione::Connessione::pronto_a_inviare.load();
    }};
    // The flags as they are now: a choice made while connecting is the one signed in.
    invia_login(*Comunicazione::attuale.load());
}

// ---- restore ---------------------------------------------------------------------------------

bool DatiOnline::leggi_identita() {
    const auto& s = pig::engine::settings();
    try {
        // Each field is assigned as soon as it is read, so a failure leaves the later ones as they
        // were. With an empty store, settato and giocoLoggato read 0, the missing id then ends the
        // restore, and the PIN keeps its initial 314159.
        settato = leggi_intero(s, chiave_settato);
        giocoLoggato = leggi_intero(s, chiave_giocoLoggato);
        id = leggi_u64(s, chiave_id);
        pin = leggi_intero(s, chiave_pin);
        auth = leggi_intero(s, chiave_auth);
        link_auth = leggi_u64(s, chiave_link_auth);
        nome_utente = leggi_testo(s, chiave_nome_utente);
        giocoGuest = leggi_intero(s, chiave_giocoGuest);
    } catch (const LetturaFallita& e) {
        log_error("identity restore stopped: {}", e.what());
        return false;
    }
    return true;
}

void DatiOnline::awake() {
    // An object created while questo is already set leaves it alone, yet still restores the
    // class-wide identity below.
    if (!questo)
        questo =
            pig::engine::Handle<pig::engine::Behaviour>(static_cast<pig::engine::Behaviour*>(this));
    installa_lettore_nome();
    // The identity is restored whatever happens to the options.
    if (OpzioniBase* o = opzioniBase.get()) {
        try {
            o->CaricaOpzioni();
        } catch (const std::exception& e) {
            log_error("identity store: loading the options failed: {}", e.what());
        }
    }
    leggi_identita();
    if (!nonPrima && settato != 0) start_routine(loginDopoConnessione());
}

void DatiOnline::installa_lettore_nome() {
    pig::texts::UserNameSource::install([] { return nome_utente; });
}

void DatiOnline::reset_class_state() {
    questo.reset();
    giocoLoggato = 0;
    nome_utente.clear();
    giocoGuest = 0;
    settato = 0;
    id = 0;
    // Drops every subscriber. The events' token counters go on from where they were, so a token
    // from before the reset cannot remove a handler added later.
    onLogin.reset();
    onLogout.reset();
    pin = pin_iniziale;
    auth = 0;
    link_auth = 0;
}

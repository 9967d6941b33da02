/*
 * Forwards the protocol object's calls to whichever screen objects exist at that moment.
 * collega_protocollo points the protocol at relays held in one process-wide Condiviso; a message
 * then looks up its target afresh through richiesto(), which throws OggettoAssente when there is
 * none, so no relay keeps a raw screen pointer between calls. The connecting flag takes a separate
 * path through SlotCartello's mutex, and an empty slot drops it silently. Questions about the
 * screen's state get a default answer instead of an exception.
 */
#include "session/relays.hpp"

#include "account/adapters.hpp"
#include "log/log.hpp"
#include "match_screen/giocatore_main.hpp"
#include "session/parametri_comunicazione.hpp"
#include "texts/opzioni.hpp"

namespace pig::session {

// Built on the first call, which may come from a static initialiser: ParametriComunicazioneBase
// binds its class-wide `comunicazione` reference through this function. A plain global could still
// be unbuilt at that point.
Condiviso& condiviso() {
    static Condiviso c;
    return c;
}

void collega_protocollo(protocol::Comunicazione& c) {
    auto& s = condiviso();
    c.collegamenti.questoBase = &s.questoBase;
    c.collegamenti.questo = &s.questo;
    c.collegamenti.dati_online = &account::ProtocolIdentity::instance();
    c.collegamenti.navigazione = &account::ProtocolNavigation::instance();
    c.collegamenti.opzioni = &s.opzioni;
    c.set_giocatore(&s.giocatore);
    // The relay already linked as `collegamenti.questo` is also the protocol's current controller,
    // so both follow the handle ParametriComunicazione::questo and not questoBase.
    c.set_parametriComunicazione(&s.questo);
}

// ---- the connecting flag

void SlotCartello::occupa(ParametriComunicazioneBase* p) {
    // Replaces any earlier registration without telling its holder. Null empties the slot whoever
    // holds it, which reset_class_state() relies on.
    std::lock_guard lock(m_);
    p_ = p;
}

void SlotCartello::libera(const ParametriComunicazioneBase* p) {
    std::lock_guard lock(m_);
    // The comparison protects a newer registration: if screen B fills the slot before screen A
    // goes, A's late call finds B there and leaves it. An unconditional clear would cut B off from
    // the flag.
    if (p_ == p) p_ = nullptr;
}

void SlotCartello::alza(bool attivo) {
    std::lock_guard lock(m_);
    // The write happens while the lock is held, so libera() has to wait for it, and once libera()
    // returns no thread is still writing into that controller. Copying the pointer and writing
    // after the unlock would lose this guarantee.
    if (p_) p_->cartello_connessione_in_corso_attivo = attivo;
}

bool SlotCartello::occupato_da(const ParametriComunicazioneBase* p) const {
    std::lock_guard lock(m_);
    return p_ == p;
}

// ---- the live session controller

ParametriComunicazioneBase* RelaySessione::vivo() const {
    // The result holds only for the current main-thread call; storing it would bypass the weak
    // handle that notices the controller's end.
    if (quale_ == Quale::questo) return ParametriComunicazione::questo.get();
    return ParametriComunicazioneBase::questoBase.get();
}

ParametriComunicazioneBase& RelaySessione::richiesto() const {
    ParametriComunicazioneBase* p = vivo();
    if (!p) {
        throw protocol::OggettoAssente(quale_ == Quale::questo ? "no live ParametriComunicazione"
                                                               : "no live session controller");
    }
    return *p;
}

bool RelaySessione::multiplayer() const {
    const ParametriComunicazioneBase* p = vivo();
    return p && p->multiplayer();
}
bool RelaySessione::sceltaBase() const {
    const ParametriComunicazioneBase* p = vivo();
    return p && p->sceltaBase();
}
// As with the two flags above, an absent controller gives false, because the test of `p` stops the
// expression before the call.
bool RelaySessione::sulla_partita() const {
    const ParametriComunicazioneBase* p = vivo();
    return p && p->sulla_partita();
}
// These three may run on the connect thread: they touch only the locked slot.
void RelaySessione::connessione_in_corso() {
    // The controller's own connessione_in_corso() is not called from here; only its atomic flag
    // changes, and its per-frame step has to pick that up.
    cartello_.alza(true);
}
void RelaySessione::connessione_effettuata() {
    cartello_.alza(false);
}
void RelaySessione::set_cartello_connessione_in_corso_attivo(bool attivo) {
    cartello_.alza(attivo);
}
void RelaySessione::numeroConnessioniAttive(std::int32_t v) {
    // This and the plain forwards below run at once on the caller's thread. Nothing is queued or
    // retried, so a message that arrives between two screens never reaches a controller, and
    // whatever the controller throws goes back to the caller.
    richiesto().numeroConnessioniAttive(v);
}
void RelaySessione::numeroGiocatoriScatto(std::int32_t v) {
    richiesto().numeroGiocatoriScatto(v);
}
void RelaySessione::GiocareConOk(std::uint64_t id, bool stato) {
    richiesto().GiocareConOk(id, stato);
}
void RelaySessione::InvitoNonValido(std::uint64_t id, const std::string& dato) {
    richiesto().InvitoNonValido(id, dato);
}
void RelaySessione::InvitoValido(std::uint64_t id, const std::string& dato) {
    richiesto().InvitoValido(id, dato);
}
void RelaySessione::LiberoAmico(std::uint64_t id) {
    richiesto().LiberoAmico(id);
}
void RelaySessione::ListaAmico(std::uint64_t id, const std::string& nome, bool online,
                               std::uint8_t stato, bool libero) {
    richiesto().ListaAmico(id, nome, online, stato, libero);
}
void RelaySessione::LoginAmico(std::uint64_t id) {
    richiesto().LoginAmico(id);
}
void RelaySessione::LogoutAmico(std::uint64_t id) {
    richiesto().LogoutAmico(id);
}
void RelaySessione::login_ok(bool v) {
    richiesto().login_ok(v);
}
void RelaySessione::PutIdPinAuthAuthLink(std::uint64_t id, std::int32_t pin, std::int32_t auth,
                                         std::uint64_t link_auth) {
    richiesto().PutIdPinAuthAuthLink(id, pin, auth, link_auth);
}
void RelaySessione::PutNome(const std::string& nome) {
    richiesto().PutNome(nome);
}
void RelaySessione::OccupatoAmico(std::uint64_t id) {
    richiesto().OccupatoAmico(id);
}
void RelaySessione::sign_up_required() {
    richiesto().sign_up_required();
}
void RelaySessione::VuoiGiocareCon(std::uint64_t id, const std::string& dato,
                                   const std::string& connessione) {
    richiesto().VuoiGiocareCon(id, dato, connessione);
}
void RelaySessione::NomeGiaScelto() {
    richiesto().NomeGiaScelto();
}
void RelaySessione::inizia_partita_richiesta() {
    richiesto().inizia_partita_richiesta();
}
void RelaySessione::end_partita() {
    // The base controller's version is empty, as are its giocatore_abbandona() and
    // apri_scelta_partita(), so these calls act only where the live controller overrides them. A
    // missing controller still throws.
    richiesto().end_partita();
}
void RelaySessione::giocatore_abbandona(const std::string& avv) {
    richiesto().giocatore_abbandona(avv);
}
void RelaySessione::codice_invito_ok(const std::string& v) {
    richiesto().codice_invito_ok(v);
}
void RelaySessione::msg(const std::string& msg_testo) {
    richiesto().msg(msg_testo);
}
void RelaySessione::apri_scelta_partita() {
    richiesto().apri_scelta_partita();
}
// The identity store's guest button: with no controller there is no name window to open.
void RelaySessione::login_guest() {
    if (ParametriComunicazioneBase* p = vivo()) {
        p->login_guest();
    } else {
        log::log_error("guest sign-up: no live session controller, no name window");
    }
}
protocol::IGiocatoreMain* RelaySessione::giocatore() {
    ParametriComunicazioneBase* p = vivo();
    // Null has two sources the caller can't tell apart: no live controller, or one whose
    // giocatore() returns null, as the base class's does.
    return p ? p->giocatore() : nullptr;
}

// ---- the match screen

void RelayGiocatore::imposta(GiocatoreMain* g) {
    // The handle does not keep the screen alive. A later call replaces the earlier screen, and
    // null detaches it.
    g_ = g;
}

GiocatoreMain* RelayGiocatore::vivo() const {
    return g_.get();
}

GiocatoreMain& RelayGiocatore::richiesto() const {
    GiocatoreMain* g = g_.get();
    if (!g) throw protocol::OggettoAssente("no match screen controller");
    return *g;
}

void RelayGiocatore::valore_dado(std::uint8_t v, std::uint8_t t) {
    richiesto().valore_dado(v, t);
}
void RelayGiocatore::valore_mano(std::uint8_t v, std::uint8_t t) {
    richiesto().valore_mano(v, t);
}
void RelayGiocatore::valore_totale(std::uint8_t v, std::uint8_t t) {
    richiesto().valore_totale(v, t);
}
void RelayGiocatore::valore_azione(Pig::Azione a, std::uint8_t t) {
    richiesto().valore_azione(a, t);
}
void RelayGiocatore::valore_rotolo_dado(const std::vector<std::uint8_t>& valori, std::uint8_t t) {
    richiesto().valore_rotolo_dado(valori, t);
}
void RelayGiocatore::risultato(Stato_Vittoria v, const Pig::Classifica& punti) {
    richiesto().risultato(v, punti);
}
void RelayGiocatore::rimosso(Pig::motivo_rimozione m, const std::string& nome, std::uint8_t t) {
    richiesto().rimosso(m, nome, t);
}
void RelayGiocatore::turno(std::uint8_t t, bool inizio) {
    richiesto().turno(t, inizio);
}
void RelayGiocatore::inizia_partita(Pig::IGiocatorePigCmd* gb, Pig::PartitaPig* partita) {
    // Both pointers are passed on as they are; the relay neither keeps nor frees them.
    richiesto().inizia_partita(gb, partita);
}
void RelayGiocatore::fine_partita() {
    richiesto().fine_partita();
}
void RelayGiocatore::lista_giocatori(const Pig::Classifica& punti, std::uint8_t t) {
    richiesto().lista_giocatori(punti, t);
}
void RelayGiocatore::supero() {
    richiesto().supero();
}
void RelayGiocatore::setta_nome_utente(const std::string& nome) {
    richiesto().setta_nome_utente(nome);
}
void RelayGiocatore::valore_rotolo_dado1(std::uint8_t v, std::uint8_t t) {
    richiesto().valore_rotolo_dado1(v, t);
}
void RelayGiocatore::punti_giocatore_finale(const std::string& nome, std::uint8_t t,
                                            std::uint8_t punti, bool abbandonata,
                                            std::uint8_t posizione) {
    richiesto().punti_giocatore_finale(nome, t, punti, abbandonata, posizione);
}
void RelayGiocatore::giocatore_f(const std::string& nome, std::uint8_t t) {
    richiesto().giocatore_f(nome, t);
}
void RelayGiocatore::tuo_turno_di_gioco(std::uint8_t t) {
    richiesto().tuo_turno_di_gioco(t);
}
void RelayGiocatore::risultato1(Stato_Vittoria v) {
    richiesto().risultato1(v);
}

// ---- options

std::string OpzioniAttive::lingua() const {
    // Asked on every call and not cached here. An empty result becomes the same exception as a
    // missing screen.
    auto l = OpzioniBase::lingua_attiva();
    if (!l) throw protocol::OggettoAssente("no live options");
    return *l;
}

}  // namespace pig::session

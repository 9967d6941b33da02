/*
 * Sits between the protocol object and the match screen. The player's commands go out through
 * `protocollo`, and match events go through `schermo` to the match screen controller. Start and
 * restart of a match switch the board at once, while the choice panels and game objects change
 * through queued actions.
 */
#include "session/parametri_comunicazione.hpp"

#include <stdexcept>

#include "account/navigazione.hpp"
#include "screen_actions/variabili_globali.hpp"

void ParametriComunicazione::start() {
    // Set before the base start, which reads `indirizzo` and `porta` through `questo` when it has
    // to create the protocol object.
    questo = this;
    ParametriComunicazioneBase::start();
    comunicazione2 = comunicazione.get();
    relay_giocatore_.imposta(giocatore_main.get());
    if (auto* c = comunicazione.get()) {
        auto& s = pig::session::condiviso();
        // Repeated on each start: the protocol object may come from an earlier controller, and the
        // base start links it only when creating it. The shared relay must then point at this
        // screen's controller.
        s.giocatore.imposta(giocatore_main.get());
        c->set_giocatore(&s.giocatore);
        c->set_parametriComunicazione(&s.questo);
    }
}

// Refreshes the relay from the handle on every call, so a match screen that has gone since the
// last one gives null, not a stale target.
pig::protocol::IGiocatoreMain* ParametriComunicazione::giocatore() {
    relay_giocatore_.imposta(giocatore_main.get());
    return relay_giocatore_.vivo() ? &relay_giocatore_ : nullptr;
}

// Throws instead of returning null, so the forwarding methods can use the result directly.
GiocatoreMain& ParametriComunicazione::schermo() {
    GiocatoreMain* g = giocatore_main.get();
    if (!g) throw pig::protocol::OggettoAssente("no match screen controller");
    return *g;
}

// The base-choice screen navigates away and queues nothing. Elsewhere the panels open only inside
// a tournament with no match started; otherwise the call does nothing.
void ParametriComunicazione::apri_scelta_partita() {
    if (sceltaBase_) {
        pig::account::Navigazione::vaiAPrima();
        return;
    }
    if (!in_torneo || partita_iniziata) return;
    VariabiliGlobaliBase::accoda<SetActive>().set(sceltaPartita_base.get(), true);
    VariabiliGlobaliBase::accoda<SetActive>().set(torneo.get(), true);
    abilitaOggettiGioco(false);
    abilitaOggettiGioco(false);
}

void ParametriComunicazione::start_partita() {
    if (auto* board = schermo().cartellone.get()) board->set_active(false);
    VariabiliGlobaliBase::accoda<SetActive>().set(sceltaPartita_base.get(), false);
    abilitaOggettiGioco(true);
}

void ParametriComunicazione::ricomincia_partita() {
    // The board goes first because `apri_scelta_partita` may return without opening anything.
    if (auto* board = schermo().cartellone.get()) board->set_active(false);
    apri_scelta_partita();
}

void ParametriComunicazione::AbbandonaInvita() {
    protocollo().abbandona_invita();
}

// Touches only the protocol object, not the match screen, and throws OggettoAssente while there is
// none.
void ParametriComunicazione::roll() {
    protocollo().roll();
}

void ParametriComunicazione::hold() {
    protocollo().hold();
}

// This and the forwarders below look the screen up on each call, so a replaced controller is
// picked up without any new linking.
void ParametriComunicazione::turno(std::uint8_t t, bool inizio) {
    schermo().turno(t, inizio);
}
void ParametriComunicazione::valore_dado(std::uint8_t v, std::uint8_t t) {
    schermo().valore_dado(v, t);
}
void ParametriComunicazione::valore_rotolo_dado(std::uint8_t v, std::uint8_t t) {
    schermo().valore_rotolo_dado1(v, t);
}
void ParametriComunicazione::valore_mano(std::uint8_t v, std::uint8_t t) {
    schermo().valore_mano(v, t);
}
void ParametriComunicazione::valore_totale(std::uint8_t v, std::uint8_t t) {
    schermo().valore_totale(v, t);
}
void ParametriComunicazione::valore_azione(Pig::Azione a, std::uint8_t t) {
    schermo().valore_azione(a, t);
}
void ParametriComunicazione::punti_giocatore_finale(const std::string& nome, std::uint8_t t,
                                                    std::uint8_t punti, bool abbandonata,
                                                    std::uint8_t posizione) {
    schermo().punti_giocatore_finale(nome, t, punti, abbandonata, posizione);
}
void ParametriComunicazione::giocatore_f(const std::string& nome, std::uint8_t t) {
    schermo().giocatore_f(nome, t);
}
void ParametriComunicazione::tuo_turno_di_gioco(std::uint8_t t) {
    schermo().tuo_turno_di_gioco(t);
}
void ParametriComunicazione::rimosso(Pig::motivo_rimozione m, const std::string& nome,
                                     std::uint8_t t) {
    schermo().rimosso(m, nome, t);
}
void ParametriComunicazione::risultato(Stato_Vittoria v) {
    schermo().risultato1(v);
}

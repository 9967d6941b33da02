/*
 * Turns the server's group-2 messages into calls on the match screen, and sends roll and hold the
 * other way. analizza passes group 1 to AnalizzaBase and looks a group-2 code up in a table built
 * at compile time. The row found decodes the parameters and calls a lambda, which reaches the
 * screen through proprio or dello_schermo. The controllers are pointers set from outside and read
 * anew at each use: connection notices skip a null one, while message handling stops at it.
 */
#include "protocol/comunicazione.hpp"

#include "log/log.hpp"

namespace pig::protocol {

// Called while this class is still whole: once this body and the members are gone, a virtual call
// from the base no longer reaches the overrides here.
Comunicazione::~Comunicazione() {
    ferma();
}

// Uses this class's own pointer in place of the base's questoBase. It is loaded once, so the null
// test and the call see the same value.
void Comunicazione::connessione_in_corso() {
    if (auto* p = parametriComunicazione()) p->connessione_in_corso();
}

void Comunicazione::connssione_effettuata() {
    if (auto* p = parametriComunicazione()) p->connessione_effettuata();
}

// Replaces the base behaviour, which goes to the first screen; with either pointer null the player
// stays where he is.
void Comunicazione::reseted() {
    auto* p = parametriComunicazione();
    auto* nav = collegamenti.navigazione.load();
    // The match screen too: the server forgot its match with the session, and a screen that
    // waits for the next event of that match would wait for good.
    if (p && nav && (p->multiplayer() || p->sulla_partita())) nav->multi();
}

void Comunicazione::nomeUtente(const std::string& str) {
    richiedi(giocatore(), "no match screen controller").setta_nome_utente(str);
}

void Comunicazione::roll() {
    log::log_info("roll");
    invia<richiesta::roll>();
}

void Comunicazione::hold() {
    log::log_info("hold");
    invia<richiesta::hold>();
}

namespace {

using C = Comunicazione;
using Riga = Instradamento<Comunicazione>;

template <class M, auto F>
void con(C& c, const Parametri& p) {
    std::apply([&](const auto&... v) { F(c, v...); }, M::leggi(p));
}

// The code comes from the schema, so a row cannot disagree with it. The name is passed as text
// because the group-2 schemas are plain aliases that carry none.
template <class M, auto F>
constexpr Riga riga(std::string_view nome) {
    return Riga{M::codice, nome, &M::descrivi, &con<M, F>};
}

// Codes 15, 3 and 4 go through the participant contract to the protocol's own controller; the
// others to the controller of the session controller (the same screen, reached another way).
IGiocatoreMain& proprio(C& c) {
    return richiedi(c.giocatore(), "no match screen controller");
}
IGiocatoreMain& dello_schermo(C& c) {
    auto& p = richiedi(c.parametriComunicazione(), "no session controller");
    return richiedi(p.giocatore(), "no match screen controller on the session controller");
}

using namespace gruppo2;
using std::uint8_t;

// Codes are unique, so row order does not affect the result. Example: command 2,6 with bytes 5,1
// in parameter 1 finds valore_dado, decodes v = 5 and seat = 1, and calls valore_dado(5, 1) on the
// screen.
constexpr Riga kGruppo2[] = {
    riga<inizia_partita,
         [](C& c) {
             proprio(c).inizia_partita(&c, nullptr);
             // Runs after the screen has taken the start; if questo is null the handling ends here
             // with that start already done.
             richiedi(c.collegamenti.questo.load(), "no live ParametriComunicazione").end_partita();
         }>("inizia_partita"),
    riga<supero, [](C& c) { proprio(c).supero(); }>("supero"),
    riga<turno, [](C& c, uint8_t seat, bool start) { proprio(c).turno(seat, start); }>("turno"),
    riga<rimosso, [](C& c, Pig::motivo_rimozione m, uint8_t seat,
                     const std::string& nome) { dello_schermo(c).rimosso(m, nome, seat); }>(
        "rimosso"),
    riga<valore_dado, [](C& c, uint8_t v, uint8_t seat) { dello_schermo(c).valore_dado(v, seat); }>(
        "valore_dado"),
    riga<valore_mano, [](C& c, uint8_t v, uint8_t seat) { dello_schermo(c).valore_mano(v, seat); }>(
        "valore_mano"),
    riga<valore_rotolo_dado1,
         [](C& c, uint8_t v, uint8_t seat) { dello_schermo(c).valore_rotolo_dado1(v, seat); }>(
        "valore_rotolo_dado1"),
    riga<valore_totale,
         [](C& c, uint8_t v, uint8_t seat) { dello_schermo(c).valore_totale(v, seat); }>(
        "valore_totale"),
    riga<valore_azione,
         [](C& c, Pig::Azione a, uint8_t seat) { dello_schermo(c).valore_azione(a, seat); }>(
        "valore_azione"),
    riga<punti_giocatore_finale,
         [](C& c, uint8_t seat, uint8_t punti, bool abbandonata, uint8_t posizione,
            const std::string& nome) {
             // The controller takes the name first, while on the wire it comes last, in parameter
             // 2.
             dello_schermo(c).punti_giocatore_finale(nome, seat, punti, abbandonata, posizione);
         }>("punti_giocatore_finale"),
    riga<tuo_turno_di_gioco, [](C& c, uint8_t seat) { dello_schermo(c).tuo_turno_di_gioco(seat); }>(
        "tuo_turno_di_gioco"),
    riga<giocatore_f, [](C& c, uint8_t seat,
                         const std::string& nome) { dello_schermo(c).giocatore_f(nome, seat); }>(
        "giocatore_f"),
    riga<risultato1, [](C& c, Stato_Vittoria v) { dello_schermo(c).risultato1(v); }>("risultato1"),
};

}  // namespace

std::span<const Instradamento<Comunicazione>> Comunicazione::tabella_gruppo2() {
    return kGruppo2;
}

// An empty command makes at(0) throw and is dropped by the catch below. Group 2 needs exactly two
// bytes, so 2,6,0 is ignored, as is a code without a row.
void Comunicazione::analizza(const Bytes& cmd, const Parametri& parametri) {
    try {
        if (cmd.at(0) == 1) AnalizzaBase(cmd, parametri);
        if (cmd.at(0) == 2 && cmd.size() == 2) {
            for (const auto& r : kGruppo2) {
                if (r.codice == cmd[1]) {
                    r.gestisci(*this, parametri);
                    break;
                }
            }
        }
    } catch (...) {
        // The message stops being handled where it failed; what ran before stays done.
    }
}

}  // namespace pig::protocol

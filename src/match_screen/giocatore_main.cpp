/*
 * Turns match events into changes of the contestant records and into actions on the global list,
 * and turns button presses into commands to the match. Records change at once, while what the
 * player sees follows when the list gets there. A match has to deliver inizia_partita first, then
 * the contestants, then turns and values, because the later events look up records by seat. After
 * a result the list itself ends with the restart, which interrupts what is left and begins the
 * next match, or opens the match choice online.
 */
#include "match_screen/giocatore_main.hpp"

#include <exception>
#include <stdexcept>

#include "ai/difficolta.hpp"
#include "log/log.hpp"
#include "match_screen/pubblicita.hpp"
#include "match_screen/utili.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/opzioni.hpp"

using pig::engine::Handle;
using pig::log::log_error;
using pig::log::log_info;

namespace {
// The global action list's own kinds, attached to the global-state object's screen object.
template <class T>
T& accoda() {
    return VariabiliGlobaliBase::accoda<T>();
}

// A text line, or the empty text when the lookup fails (logged): the asking step is abandoned,
// the match goes on.
std::string riga_o_vuota(pig::texts::TextLine riga) {
    try {
        return LeggiTesti::leggiRiga(riga);
    } catch (const std::exception& e) {
        log_error("text {} line {}: {}", riga.section, riga.line, e.what());
        return {};
    }
}
}  // namespace

// ---- helpers

DatoGiocatore& GiocatoreMain::record(std::uint8_t turno) {
    // The reference points into the map and stays good until the record is erased or the map
    // cleared. A seat that was not announced throws instead of getting an empty record.
    auto it = giocatori.find(turno);
    if (it == giocatori.end())
        throw std::out_of_range("no contestant at seat " + std::to_string(turno));
    return it->second;
}

void GiocatoreMain::aggiungi_record(std::int32_t turno, DatoGiocatore dato) {
    // second is true only for a new seat, so announcing a seat again replaces its record but does
    // not list it twice in ordine_.
    if (giocatori.insert_or_assign(turno, std::move(dato)).second) ordine_.push_back(turno);
}

// roll() and hold() test the flag themselves, so the lock also holds for calls that do not come
// from the buttons.
void GiocatoreMain::blocca(bool b) {
    tasti_bloccati = b;
    for (const auto* p : {&pulsante_roll, &pulsante_hold})
        if (auto* button = p->get()) button->interactable = !b;
}

// Appended to the list, unlike the sounds in roll() and hold(), which play at the press.
void GiocatoreMain::suono(const Handle<pig::engine::AudioSource>& s, bool aspetta) {
    accoda<AzioneRiproduciSuono>().dati(s.get(), aspetta);
}

void GiocatoreMain::scrivi_ultima_azione(pig::texts::TextLine riga) {
    try {
        const std::string testo = LeggiTesti::leggiRiga(riga);
        if (auto* l = ultimaAzione.get()) l->text = testo;
    } catch (const std::exception& e) {
        log_error("text {} line {}: {}", riga.section, riga.line, e.what());
    }
}

// Null both for an empty handle and for a behaviour that is not an OnlineSession; callers take
// null as offline.
pig::match_screen::OnlineSession* GiocatoreMain::sessione() const {
    return dynamic_cast<pig::match_screen::OnlineSession*>(parametriComunicazione.get());
}

// ---- participant events

void GiocatoreMain::inizia_partita(Pig::IGiocatorePigCmd* gb, Pig::PartitaPig*) {
    log_info("inizia_partita");
    giocatore_pig = gb;
    // Both are cleared together: turno() looks up each seat of ordine_ with at(), which throws if
    // its record is missing.
    giocatori.clear();
    ordine_.clear();
}

// The contestants come first because tuo_turno_di_gioco needs the record of its seat.
// CreaGiocatore adds that record at once, before the list has placed the panel.
void GiocatoreMain::lista_giocatori(const Pig::Classifica& punti_giocatore, std::uint8_t t) {
    for (const auto& p : punti_giocatore) giocatore_f(p.nome, p.turno);
    tuo_turno_di_gioco(t);
}

void GiocatoreMain::giocatore_f(const std::string& nome, std::uint8_t t) {
    accoda<CreaGiocatore>().dati(nome, t);
}

void GiocatoreMain::tuo_turno_di_gioco(std::uint8_t t) {
    DatoGiocatore& r = record(t);
    rotolo_dadi.clear();
    // The panel's first refresh was appended in black when the record was made; this second one
    // brings the red of the own seat.
    r.colore = Colore::rosso();
    r.show();
    mio_turno = t;
    numero_turno = t;
}

void GiocatoreMain::turno(std::uint8_t t, bool inizio) {
    // Every panel is refreshed, not just the one on move, since the marker must also leave the
    // previous seat.
    for (const std::int32_t seat : ordine_) {
        DatoGiocatore& r = giocatori.at(seat);
        r.turno = t;
        r.show();
    }
    // The new match is under way once its first turn is over: the line stops announcing it
    // when the list shows the second contestant's turn.
    if (annuncio_nuova_partita_) {
        // Tests whether a seat is stored, not its value, so seat 0 counts. With turns 0, 0, 1 the
        // first stores 0, the second changes nothing and the third clears the line.
        if (!primo_turno_) {
            primo_turno_ = t;
        } else if (*primo_turno_ != t) {
            annuncio_nuova_partita_ = false;
            accoda<SetTextRicco>().set(ultimaAzione.get(), std::string());
        }
    }
    rotolo_dadi.clear();
    // Only the own turn goes on to the sound, the tap and the unlocking.
    if (t != numero_turno) return;
    suono(din, false);
    if (inizio) {
        accoda<SetActive>().set(tuo_turno.get(), true);
        accoda<AttesaTap>();
        accoda<SetActive>().set(tuo_turno.get(), false);
    }
    const Handle<GiocatoreMain> self(this);
    // Unlocking goes through the list, so the buttons open only after the sounds, dice and tap
    // queued before it. The handle covers a controller destroyed in the meantime.
    accoda<AzionePersonalizzata>().Set([self] {
        if (GiocatoreMain* g = self.get()) g->sblocca_pulsanti();
    });
}

void GiocatoreMain::valore_rotolo_dado(const std::vector<std::uint8_t>& valori, std::uint8_t t) {
    rotolo_dadi.clear();
    for (const std::uint8_t v : valori) valore_rotolo_dado1(v, t);
}

void GiocatoreMain::valore_rotolo_dado1(std::uint8_t v, std::uint8_t) {
    rotolo_dadi.push_back(v);
}

// Completes a roll: the rolling faces collected so far are followed by the result. With 3 and 5
// collected and v = 2, the die shows 3, 5, 2.
void GiocatoreMain::valore_dado(std::uint8_t v, std::uint8_t) {
    VariabiliGlobaliBase* g = VariabiliGlobaliBase::questoBase.get();
    if (!g || !g->elencoGlobale) throw std::logic_error("no global action list");
    suono(lancia, false);
    rotolo_dadi.push_back(v);
    g->elencoGlobale->crea_animazione<RotoloDado>(game_object()).dati(dado.get(), rotolo_dadi);
    // The action has its own copy; emptying the list keeps these faces out of the next roll.
    rotolo_dadi = {};
}

void GiocatoreMain::valore_mano(std::uint8_t v, std::uint8_t t) {
    DatoGiocatore& r = record(t);
    r.valore_mano = v;
    r.show();
}

void GiocatoreMain::valore_totale(std::uint8_t v, std::uint8_t t) {
    DatoGiocatore& r = record(t);
    r.valore_totale = v;
    r.show();
}

void GiocatoreMain::valore_azione(Pig::Azione azione, std::uint8_t t) {
    DatoGiocatore& r = record(t);
    r.azione = azione;
    r.show();
    // Appended after the refresh, so the panel already shows the action when its sound starts.
    if (azione == Pig::Azione::Perde) suono(perde, true);
    if (azione == Pig::Azione::Tiene) suono(tiene, true);
}

void GiocatoreMain::supero() {
    suono(clackson, true);
}

void GiocatoreMain::rimosso(Pig::motivo_rimozione, const std::string&, std::uint8_t t) {
    DatoGiocatore& r = record(t);
    r.rimosso = true;
    r.show();
}

void GiocatoreMain::risultato(Stato_Vittoria v, const Pig::Classifica& punti_giocatore) {
    // The final panels are queued before the outcome board, so they are up to date when it
    // appears.
    for (const auto& p : punti_giocatore)
        punti_giocatore_finale(p.nome, p.turno, p.punti, p.abbandonato, p.posizione);
    risultato1(v);
}

void GiocatoreMain::punti_giocatore_finale(const std::string&, std::uint8_t t, std::uint8_t punti,
                                           bool abbandonata, std::uint8_t posizione) {
    // Three separate steps, each with its own copy of the values: first the total, then the
    // removal, then the final display with the place.
    DatoGiocatore& r = record(t);
    r.valore_totale = punti;
    r.show();
    r.rimosso = abbandonata;
    r.show();
    r.posizione = posizione;
    r.showFinale2();
}

void GiocatoreMain::risultato1(Stato_Vittoria v) {
    annuncio_nuova_partita_ = false;
    suono(vince, true);
    pig::engine::Label* risultato = nullptr;
    if (auto* board = cartellone.get())
        if (auto* child = board->find("Risultato")) risultato = child->get<pig::engine::Label>();
    // Stays empty if the lookup throws; the board, the tap and the restart still follow.
    std::string esito;
    try {
        esito = Utili::StatoVittoria2Stringa(v);
    } catch (const std::exception& e) {
        log_error("outcome text: {}", e.what());
    }
    accoda<SetText>().set(risultato, esito);
    accoda<SetActive>().set(cartellone.get(), true);
    accoda<SetTextRicco>().set(ultimaAzione.get(), riga_o_vuota(pig::texts::lines::match_result));
    accoda<AttesaTap>();
    accoda<SetActive>().set(cartellone.get(), false);
    const Handle<GiocatoreMain> self(this);
    // Last in the list, so the next match begins only after the tap has closed the board.
    accoda<AzionePersonalizzata>().Set([self] {
        if (GiocatoreMain* g = self.get()) g->ricomincia_partita();
    });
}

void GiocatoreMain::fine_partita() {
    // The handle belongs to the match or the protocol, so it is dropped here; roll() and hold()
    // send nothing while it is null.
    giocatore_pig = nullptr;
    blocca(true);
}

void GiocatoreMain::setta_nome_utente(const std::string& nome) {
    nome_utente = nome;
    if (auto* l = nome_utente_text.get()) l->text = nome;
    if (auto* s = sessione())
        if (auto* l = s->user_name_label()) l->text = nome;
    if (Opzioni* o = Opzioni::questo.get()) {
        o->SalvaOpzioni();
    } else {
        log_error("setta_nome_utente: no live options object to save");
    }
}

// ---- screen operations

void GiocatoreMain::roll() {
    if (tasti_bloccati) return;
    // The spin starts at the press and runs until the queued RotoloDado stops it with the real
    // faces.
    if (Dice* d = dado.get()) d->rollStart(Pig::PartitaPig::rand());
    if (auto* s = lancia.get()) s->play();
    log_info("roll 2");
    try {
        if (giocatore_pig) giocatore_pig->roll();
    } catch (const std::exception& e) {
        log_error("roll failed: {}", e.what());
    }
    // Locks after sending. Even if the command calls turno() before it returns, the unlocking
    // waits in the list and so comes after this lock.
    blocca(true);
}

void GiocatoreMain::hold() {
    if (tasti_bloccati) return;
    if (auto* s = tiene.get()) s->play();
    if (giocatore_pig) giocatore_pig->hold();
    blocca(true);
}

void GiocatoreMain::ricomincia_partita() {
    if (pig::match_screen::Pubblicita* m = pig::match_screen::Pubblicita::live()) {
        m->showInt(*this, true, [] {});
    } else {
        log_error("ricomincia_partita: no advert mediator");
    }
    scrivi_ultima_azione(pig::texts::lines::match_restarted);
    annuncio_nuova_partita_ = true;
    primo_turno_.reset();
    // The panels of the next match start again from the top place instead of below the old ones.
    concorrente_posizione = concorrente_posizione_iniziale;
    // Must come before the new match starts, because the interruption destroys panels and would
    // otherwise meet the new ones.
    if (VariabiliGlobali* g = VariabiliGlobali::questo.get(); g && g->interrompi)
        g->interrompi->interrompi();
    // Done after the interruption, so that the remaining faces of a running roll are not shown
    // over it.
    if (Dice* d = dado.get()) d->mostra_faccia_iniziale();
    if (auto* s = sessione()) {
        s->apri_scelta_partita();
    } else {
        start_partita_mono();
    }
}

void GiocatoreMain::start_partita_mono() {
    // The new match and its players are built in locals first, so the old pair stays in place
    // until both contestants are enrolled.
    auto partita = std::make_unique<Pig::PartitaPig>(false);
    // The difficulty chosen on the options screen; a change applies from the next match.
    auto ai = Pig::crea_avversario(Pig::difficolta_salvata(), "cmp1",
                                   Handle<pig::engine::Behaviour>(this));
    // This controller is told inizia_partita now, with its new command handle.
    auto locale = std::make_unique<Pig::GiocatorePig>(
        *this, 0, false, riga_o_vuota(pig::texts::lines::local_player_name), 0, *partita);
    auto computer = std::make_unique<Pig::GiocatorePig>(
        *ai, 0, false, riga_o_vuota(pig::texts::lines::computer_name), 1, *partita);
    partita->iscrizione(std::move(locale));
    partita->iscrizione(std::move(computer));
    // The old match goes before the old computer player its contestants refer to.
    partita_ = std::move(partita);
    // Moving the pointer does not move the player, so the reference held by its contestant stays
    // good.
    ai_ = std::move(ai);
    if (pig::match_screen::Pubblicita* m = pig::match_screen::Pubblicita::live()) {
        m->showInt(*this, false, [] {});
    } else {
        log_error("start_partita_mono: no advert mediator");
    }
    if (prepara_partita) prepara_partita(*partita_);
    // Comes last: the events of the start need the members set, and prepara_partita must see the
    // match before it begins.
    partita_->inizia_partita();
}

// ---- lifecycle

void GiocatoreMain::start() {
    questo = this;
    // Queued before anything of the match, so offline its first actions wait 2 seconds.
    if (!multiplayer) accoda<Attesa>().secondi = 2;
    // Stays locked until the list reaches the unlocking of the first own turn.
    blocca(true);
    giocatori.clear();
    ordine_.clear();

    const Handle<GiocatoreMain> self(this);
    if (auto* b = pulsante_roll.get())
        token_roll_ = b->on_click.subscribe([self] {
            if (GiocatoreMain* g = self.get()) g->roll();
        });
    if (auto* b = pulsante_hold.get())
        token_hold_ = b->on_click.subscribe([self] {
            if (GiocatoreMain* g = self.get()) g->hold();
        });

    if (auto* s = sessione()) {
        // While the login screen is showing, the choice of a match is not opened from here.
        if (!s->on_login_screen()) s->apri_scelta_partita();
    } else {
        start_partita_mono();
    }
}

void GiocatoreMain::on_destroy() {
    if (auto* b = pulsante_roll.get()) b->on_click.unsubscribe(token_roll_);
    if (auto* b = pulsante_hold.get()) b->on_click.unsubscribe(token_hold_);
    // The computer player's pending decision runs on this object; drop the match first.
    partita_.reset();
    ai_.reset();
    // The match that owned this handle offline is gone by now, so the pointer must not be kept.
    giocatore_pig = nullptr;
}

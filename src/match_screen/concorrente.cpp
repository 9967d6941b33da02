/*
 * Keeps each contestant's score panel in step with the player's record through actions that run
 * later from a list. A DatoGiocatore holds the current values; its setters store one and queue a
 * Show with a copy of the record, and that action's update writes the copy into the labels of the
 * Concorrente. CreaGiocatore works in two steps: dati builds the panel and the record at once,
 * update places the panel later. Panels and the match screen are reached through handles, tested
 * at each use because they may be gone by the time an action runs.
 */
#include "match_screen/concorrente.hpp"

#include <cmath>
#include <stdexcept>

#include "log/log.hpp"
#include "match_screen/giocatore_main.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "texts/leggi_testi.hpp"

using pig::engine::Handle;

namespace {
// The negated test also sends NaN to 0, so lround only sees values between 0 and 1. For example
// 0.5 gives 127.5, which rounds to 128.
std::uint8_t canale(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.f));
}

void scrivi(const Handle<pig::engine::RichLabel>& l, std::string testo) {
    if (auto* p = l.get()) p->text = std::move(testo);
}
}  // namespace

pig::engine::Color Colore::engine_color() const {
    return {canale(r), canale(g), canale(b), canale(a)};
}

// ---- Concorrente

std::string Concorrente::decodifica_azione(Pig::Azione azione) {
    switch (azione) {
        case Pig::Azione::Tiene:
            return LeggiTesti::leggiRiga(pig::texts::lines::action_hold);
        case Pig::Azione::Perde:
            return LeggiTesti::leggiRiga(pig::texts::lines::action_turn_lost);
        case Pig::Azione::Tira:
            return LeggiTesti::leggiRiga(pig::texts::lines::action_roll);
        case Pig::Azione::None:
            break;
    }
    return {};
}

void Concorrente::colora(const Colore& colore, bool rimosso) {
    const pig::engine::Color c = colore.engine_color();
    for (const auto* l : {&testo_nome, &testo_mano, &testo_totale, &testo_azione})
        if (auto* p = l->get()) p->color = c;
    // Once struck through, a name stays so.
    if (rimosso)
        if (auto* p = testo_nome.get()) p->strikethrough = true;
}

void Concorrente::show(const std::string& nome, std::int32_t valore_mano,
                       std::int32_t valore_totale, Pig::Azione azione, bool rimosso,
                       const Colore& colore, std::int32_t turno_gioco, std::int32_t turno) {
    // The star marks the player whose own number, turno_gioco, equals the number of the current
    // turn.
    scrivi(testo_nome, turno == turno_gioco ? "*" + nome : nome);
    scrivi(testo_mano, std::to_string(valore_mano));
    scrivi(testo_totale, std::to_string(valore_totale));
    scrivi(testo_azione, decodifica_azione(azione));
    colora(colore, rimosso);
}

void Concorrente::showFinale(const std::string& nome, std::int32_t valore_mano,
                             std::int32_t valore_totale, std::int32_t posizione, bool rimosso,
                             const Colore& colore) {
    scrivi(testo_nome, nome);
    scrivi(testo_mano, std::to_string(valore_mano));
    scrivi(testo_totale, std::to_string(valore_totale));
    // The final standings reuse the action label for the place: the number, then the words looked
    // up for it, with no separator added here.
    scrivi(testo_azione, std::to_string(posizione) +
                             LeggiTesti::leggiRiga(pig::texts::lines::place_words(posizione)));
    colora(colore, rimosso);
}

// ---- DatoGiocatore

DatoGiocatore::DatoGiocatore(std::string n, Handle<Concorrente> c, std::uint8_t tg) {
    nome = std::move(n);
    concorrente = c;
    turno_gioco = tg;
    if (auto* p = concorrente.get()) p->game_object().set_active(true);
    show();
}

void DatoGiocatore::show() const {
    // The values are copied now, not when the action runs. After setvalore_mano(4) and
    // setvalore_totale(10) the first Show still carries the old total and the second carries both,
    // so the panel goes through each state in order.
    VariabiliGlobaliBase::accoda<Show>().copia(*this);
}

void DatoGiocatore::showFinale2() const {
    // No setter here touches posizione, so it must be in the record before this call, which copies
    // it.
    VariabiliGlobaliBase::accoda<ShowFinale>().copia(*this);
}

void DatoGiocatore::setColore(const Colore& c) {
    colore = c;
    show();
}
void DatoGiocatore::setvalore_mano(std::uint8_t v) {
    valore_mano = v;
    show();
}
void DatoGiocatore::setvalore_turno(std::uint8_t t) {
    turno = t;
    show();
}
void DatoGiocatore::setvalore_totale(std::uint8_t v) {
    // The argument has eight bits, so 255 is the highest total a record can take.
    valore_totale = v;
    show();
}
void DatoGiocatore::setvalore_azione(Pig::Azione a) {
    azione = a;
    show();
}
void DatoGiocatore::setvalore_rimosso(bool r) {
    rimosso = r;
    show();
}

// ---- CreaGiocatore

void CreaGiocatore::dati(const std::string& n, std::uint8_t t) {
    nome = n;
    turno = t;
    GiocatoreMain* gm = GiocatoreMain::questo.get();
    // Missing pieces throw to the caller here, before anything is built or recorded; update, which
    // runs later, passes over a missing screen or panel instead.
    if (!gm) throw std::logic_error("CreaGiocatore: no live match screen");
    pig::engine::GameObject* score = gm->punteggi.get();
    if (!score || !gm->concorrente_modello)
        throw std::logic_error(
            "CreaGiocatore: the match screen has no panel template or score panel");
    // The panel is built inside the score panel at once (the engine layer has no reparenting);
    // it is placed and filled when the list reaches this action.
    pig::engine::GameObject& panel = gm->concorrente_modello(*score);
    concorrente = panel.get_in_children<Concorrente>();
    // Constructing the record also activates the panel and queues its first Show. That action has
    // its own copy, so it does not depend on this temporary.
    gm->aggiungi_record(t, DatoGiocatore(n, concorrente, t));
}

void CreaGiocatore::update() {
    GiocatoreMain* gm = GiocatoreMain::questo.get();
    Concorrente* c = concorrente.get();
    if (gm && c) {
        auto& panel = c->game_object();
        panel.rect().scale = {1, 1};
        if (auto it = gm->giocatori.find(turno); it != gm->giocatori.end())
            it->second.turno_gioco = turno;
        // The panel takes the current position, and only then does the position move down by 50.
        // From -100 the panel goes to y -100, the position becomes -150 and the score panel is
        // made 150 high, which covers the new row.
        panel.rect().anchored_position = {0, gm->concorrente_posizione};
        // A failed text lookup must not skip the step to the next position, or the following panel
        // would land on top of this one.
        try {
            c->show(nome, 0, 0, Pig::Azione::None, false, Colore::nero(), turno,
                    Show::turno_nessuno);
        } catch (const std::exception& e) {
            pig::log::log_error("contestant panel {}: {}", nome, e.what());
        }
        gm->concorrente_posizione -= 50;
        if (auto* score = gm->punteggi.get())
            score->rect().size_delta = {800, -gm->concorrente_posizione};
    }
    // Stands outside the test and the try, so the action also ends when the screen or the panel is
    // gone.
    Fine_animazione();
}

// ---- Show, ShowFinale

void Show::copia(const DatoGiocatore& d) {
    copia_pannello(d);
    azione = d.azione;
    turno = d.turno;
    turno_gioco = d.turno_gioco;
}

void Show::update() {
    // A failed text lookup loses this refresh only; the list goes on.
    try {
        // The panel may have been destroyed while the action waited; there is then nothing to
        // refresh and the action simply ends.
        if (auto* c = concorrente.get())
            c->show(nome, valore_mano, valore_totale, azione, rimosso, colore, turno_gioco, turno);
    } catch (const std::exception& e) {
        pig::log::log_error("contestant panel {}: {}", nome, e.what());
    }
    Fine_animazione();
}

void ShowFinale::copia(const DatoGiocatore& d) {
    copia_pannello(d);
    // The final view shows the place instead of the last action and has no turn star, so those
    // fields are not copied.
    posizione = d.posizione;
}

void ShowFinale::update() {
    try {
        if (auto* c = concorrente.get())
            c->showFinale(nome, valore_mano, valore_totale, posizione, rimosso, colore);
    } catch (const std::exception& e) {
        pig::log::log_error("final contestant panel {}: {}", nome, e.what());
    }
    Fine_animazione();
}

/*
 * Reads the state of the match from the controller, asks the optimal policy for the action and the
 * winning chance, and writes both to a label. The key and the button both end in mostra_logged.
 * The per-frame step enables the button and clears a hint once stato has no value. shown_ marks a
 * hint as being up, which is also what makes a language change write it again.
 */
#include "match_screen/suggerimento.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "engine/engine.hpp"
#include "log/log.hpp"
#include "match_screen/giocatore_main.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/righe.hpp"

namespace lines = pig::texts::lines;

std::optional<Suggerimento::Stato> Suggerimento::stato() const {
    const GiocatoreMain* g = partita.get();
    if (!g || g->tasti_bloccati || !g->giocatore_pig) return std::nullopt;
    const auto mine = g->giocatori.find(g->numero_turno);
    if (mine == g->giocatori.end()) return std::nullopt;
    Stato s;
    s.mio = mine->second.valore_totale;
    s.mano = mine->second.valore_mano;
    // Removed seats do not count: with others at 40, 62 and a removed 80, altro is 62. With nobody
    // left it stays 0.
    for (const auto& [seat, r] : g->giocatori)
        if (seat != g->numero_turno && !r.rimosso)
            s.altro = std::max<int>(s.altro, r.valore_totale);
    return s;
}

// The formatted number has a dot whatever the language, so the mark is swapped in afterwards:
// 0.6234 gives "62.3", or "62,3" with a comma as mark.
std::string Suggerimento::componi(bool tira, double probabilita) {
    std::string numero = fmt::format("{:.1f}", probabilita * 100.0);
    const std::string mark = LeggiTesti::leggiRiga(lines::expert_decimal_mark);
    if (const auto dot = numero.find('.'); dot != std::string::npos) numero.replace(dot, 1, mark);
    return LeggiTesti::leggiRiga(tira ? lines::expert_hint_roll : lines::expert_hint_hold) + " · " +
           LeggiTesti::leggiRiga(lines::expert_hint_chance) + " " + numero +
           LeggiTesti::leggiRiga(lines::expert_percent_sign);
}

bool Suggerimento::mostra() {
    const auto s = stato();
    if (!s) return false;
    const Pig::OptimalPolicy& p = Pig::OptimalPolicy::standard();
    scrivi(
        componi(p.should_roll(s->mio, s->altro, s->mano), p.win_chance(s->mio, s->altro, s->mano)));
    // Set after the text is built, so a failed lookup leaves both the label and shown_ as they
    // were.
    shown_ = s;
    return true;
}

void Suggerimento::mostra_logged() {
    try {
        mostra();
    } catch (const std::exception& e) {
        pig::log::log_error("hint not shown: {}", e.what());
    }
}

void Suggerimento::scrivi(const std::string& s) {
    if (auto* l = testo.get()) l->text = s;
}

void Suggerimento::awake() {
    subscribe(make_handler());
    if (auto* b = pulsante.get()) {
        // The click handler holds a weak handle rather than this, and does nothing once the
        // behaviour is gone.
        const pig::engine::Handle<Suggerimento> self(this);
        token_ = b->on_click.subscribe([self] {
            if (Suggerimento* h = self.get()) h->mostra_logged();
        });
    }
}

void Suggerimento::update() {
    const bool on_move = stato().has_value();
    if (auto* b = pulsante.get()) b->interactable = on_move;
    if (shown_ && !on_move) {
        shown_.reset();
        scrivi("");
    }
    if (on_move && engine().input().char_pressed(tasto)) mostra_logged();
}

void Suggerimento::refresh() {
    // A change of language while the hint is up: the same hint in the new words.
    if (shown_) mostra();
}

void Suggerimento::on_destroy() {
    if (auto* b = pulsante.get(); b && token_) b->on_click.unsubscribe(*token_);
    token_.reset();
    TextBinder::on_destroy();
}

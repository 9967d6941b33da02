/*
 * Tracks the running total of each seat from the match events and looks up roll or hold in a
 * solved policy table. lista_giocatori sizes and seeds the totals, valore_totale keeps them
 * current, and turno leads through calcolaMossa to apply, at once or in a routine. The own seat
 * must be known before the best opponent can be picked out.
 */
#include "ai/expert.hpp"

#include <algorithm>

#include "ai/pause.hpp"

namespace Pig {

Expert::Expert(std::string nome, pig::engine::Handle<pig::engine::Behaviour> monoB,
               const OptimalPolicy* policy)
    : AiPigBase(std::move(nome)),
      monoB(monoB),
      policy_(policy ? *policy : OptimalPolicy::standard()),
      at_once_(false) {}

Expert::Expert(std::string nome, const OptimalPolicy* policy)
    : AiPigBase(std::move(nome)),
      policy_(policy ? *policy : OptimalPolicy::standard()),
      at_once_(true) {}

Expert::~Expert() {
    // The routine refers to this player; it must not outlive it.
    if (pending_)
        if (auto* b = monoB.get()) b->stop_routine(pending_);
}

void Expert::inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* p) {
    AiPigBase::inizia_partita(giocatorePig, p);
    totals_.clear();
}

void Expert::lista_giocatori(const Classifica& punti_giocatore, std::uint8_t t) {
    AiPigBase::lista_giocatori(punti_giocatore, t);
    // Makes room for the own seat even when the list is shorter: two rows and own seat 3 give four
    // entries. Seats without a row stay at 0.
    totals_.assign(std::max<std::size_t>(punti_giocatore.size(), std::size_t{t} + 1), 0);
    for (const auto& riga : punti_giocatore)
        if (riga.turno < totals_.size()) totals_[riga.turno] = riga.punti;
}

void Expert::valore_totale(std::uint8_t v, std::uint8_t tur) {
    AiPigBase::valore_totale(v, tur);
    // A seat that was not in the list still gets an entry; seats skipped in between start at 0.
    if (tur >= totals_.size()) totals_.resize(std::size_t{tur} + 1, 0);
    totals_[tur] = v;
}

std::int32_t Expert::punti_avversario() const {
    std::int32_t best = 0;
    // With totals 40, 72 and 55 and own seat 1 the result is 55; with no other seat known it is 0.
    for (std::size_t seat = 0; seat < totals_.size(); ++seat)
        if (static_cast<std::int32_t>(seat) != numero_turno) best = std::max(best, totals_[seat]);
    return best;
}

void Expert::turno(std::uint8_t t, bool inizio_turno) {
    if (!segna_turno(t, inizio_turno)) return;
    if (inizio_turno) {
        roll(true);
        return;
    }
    if (at_once_) {
        apply(calcolaMossa());
        return;
    }
    // Without its screen object the decision is dropped, as when the object goes away later.
    if (auto* b = monoB.get()) pending_ = b->start_routine(calcolaAzione());
}

Azione Expert::calcolaMossa() {
    // The order is own total, best opponent, hand. A hand that reaches the goal is held: with the
    // standard table, 85 plus 15 in hand holds.
    if (!policy_.should_roll(i_valore_totale, punti_avversario(), i_valore_mano))
        return Azione::Tiene;
    // Only a count; the policy does not depend on it.
    ++tiri_dado;
    return Azione::Tira;
}

pig::engine::Routine Expert::calcolaAzione() {
    co_await pig::engine::next_frame();
    // Must precede apply: the roll can re-enter turno and store the next routine's id here.
    pending_ = {};
    apply(calcolaMossa());
}

void Expert::apply(Azione mossa) {
    if (mossa == Azione::Tiene)
        hold();
    else
        roll(false);
}

void Expert::roll(bool prima) {
    if (!prima) queue_pause(pausa_tiro);
    if (giocatore_pig) giocatore_pig->roll();
}

}  // namespace Pig

#include "ai/ai_pig_new.hpp"

#include <algorithm>

#include "ai/pause.hpp"
#include "rules/partita_pig.hpp"

namespace Pig {

AiPigNew::AiPigNew(std::string nome, pig::engine::Handle<pig::engine::Behaviour> monoB)
    : AiPigBase(std::move(nome)), monoB(monoB), at_once_(false) {}

AiPigNew::AiPigNew(std::string nome) : AiPigBase(std::move(nome)), at_once_(true) {}

AiPigNew::~AiPigNew() {
    // The routine refers to this player; it must not outlive it.
    if (pending_)
        if (auto* b = monoB.get()) b->stop_routine(pending_);
}

void AiPigNew::inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* p) {
    AiPigBase::inizia_partita(giocatorePig, p);
    partita = p;
}

// The policy of calcolaMossa, inline here so that a decision taken inside the turn event is not
// one more call deep.
inline Azione AiPigNew::decide() {
    const std::int32_t m = i_valore_mano;
    const std::int32_t s = m + i_valore_totale;
    const std::int32_t n = tiri_dado;
    const std::int32_t top = i_valore_giocatore_max;
    if (s >= PartitaPig::punti_vittoria) return Azione::Tiene;
    bool tira = n <= 2 || m <= 14 || top >= 86 || (m < 20 && s < top - 15);
    if (!tira) {
        const std::int32_t c = std::max(top - s + 10, 0);
        const int r = PartitaPig::rand().next(0, 2 * c + 2 * m + 1);
        tira = r < 2 * c + 2;
    }
    if (!tira) return Azione::Tiene;
    ++tiri_dado;
    return Azione::Tira;
}

void AiPigNew::roll(bool prima) {
    if (!prima) queue_pause(pausa_tiro);
    if (giocatore_pig) giocatore_pig->roll();
}

inline void AiPigNew::apply(Azione mossa) {
    if (mossa == Azione::Tiene)
        hold();
    else
        roll(false);
}

void AiPigNew::turno(std::uint8_t t, bool inizio_turno) {
    if (!segna_turno(t, inizio_turno)) return;
    if (inizio_turno) {
        if (partita) i_valore_giocatore_max = partita->max_punti_giocatori();
        roll(true);
        return;
    }
    if (at_once_) {
        apply(decide());
        return;
    }
    // Without its screen object the decision is dropped, as when the object goes away later.
    if (auto* b = monoB.get()) pending_ = b->start_routine(calcolaAzione());
}

Azione AiPigNew::calcolaMossa() {
    return decide();
}

pig::engine::Routine AiPigNew::calcolaAzione() {
    co_await pig::engine::next_frame();
    // Cleared before apply, since the roll can lead back to turno, which stores a new routine id
    // that a later clear would erase.
    pending_ = {};
    apply(calcolaMossa());
}

}  // namespace Pig

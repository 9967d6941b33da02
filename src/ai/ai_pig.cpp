/*
 * Plays a fixed-threshold turn: the opening roll goes out directly, then each further turno event
 * for the own seat leads to another roll or a hold.
 */
#include "ai/ai_pig.hpp"

#include "ai/pause.hpp"
#include "rules/partita_pig.hpp"

namespace Pig {

void AiPig::inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* p) {
    AiPigBase::inizia_partita(giocatorePig, p);
    partitaPig = p;
}

void AiPig::turno(std::uint8_t t, bool inizio_turno) {
    if (!segna_turno(t, inizio_turno)) return;
    if (inizio_turno) {
        roll();
        return;
    }
    // The opening roll is already counted as 1, so this branch can roll three more times.
    if (tiri_dado < tiri_massimi && i_valore_mano < mano_che_basta &&
        i_valore_mano + i_valore_totale < PartitaPig::punti_vittoria) {
        // Counted before rolling, because the engine can call turno again before roll returns.
        ++tiri_dado;
        roll();
    } else {
        hold();
    }
}

void AiPig::roll() {
    queue_pause(pausa_tiro);
    if (giocatore_pig) giocatore_pig->roll();
}

}  // namespace Pig

/*
 * Records match events in the fields the derived players decide from; lista_giocatori has to come
 * before the totals and turno, since those are matched against the seat it stores.
 */
#include "ai/ai_pig_base.hpp"

namespace Pig {

AiPigBase::AiPigBase(std::string nome) : nome(std::move(nome)) {}

void AiPigBase::inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig*) {
    giocatore_pig = giocatorePig;
    i_valore_mano = 0;
    i_valore_totale = 0;
}

void AiPigBase::lista_giocatori(const Classifica&, std::uint8_t t) {
    numero_turno = t;
}

void AiPigBase::valore_dado(std::uint8_t d, std::uint8_t) {
    i_valore_dado = d;
}

void AiPigBase::valore_mano(std::uint8_t m, std::uint8_t tur) {
    if (tur == numero_turno) i_valore_mano = m;
}

void AiPigBase::valore_totale(std::uint8_t t, std::uint8_t tur) {
    if (tur == numero_turno) i_valore_totale = t;
}

void AiPigBase::hold() {
    // After fine_partita the handle is null, so a late hold does nothing.
    if (giocatore_pig) giocatore_pig->hold();
}

bool AiPigBase::segna_turno(std::uint8_t t, bool inizio_turno) {
    tuo_turno = t == numero_turno;
    // Later events of the same turn leave the hand and the roll count as they are.
    if (tuo_turno && inizio_turno) {
        i_valore_mano = 0;
        tiri_dado = 1;
    }
    return tuo_turno;
}

}  // namespace Pig

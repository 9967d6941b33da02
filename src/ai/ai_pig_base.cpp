/*
 * Sets up the state a computer player carries through a match.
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
    // Until this arrives, seat 0 or the previous match's seat counts as its own.
    numero_turno = t;
}

}  // namespace Pig

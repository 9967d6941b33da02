#include "ai/ai_pig.hpp"

#include <algorithm>

#include "ai/pause.hpp"
#include "rules/partita_pig.hpp"

namespace Pig {

AiPig::AiPig(std::string nome) : nome(std::move(nome)) {}

void AiPig::inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* p) {
    giocatore_pig = giocatorePig;
    partitaPig = p;
    i_valore_mano = 0;
    i_valore_totale = 0;
}

void AiPig::lista_giocatori(const Classifica&, std::uint8_t t) {
    numero_turno = t;
}

void AiPig::valore_dado(std::uint8_t d, std::uint8_t) {
    i_valore_dado = d;
}

void AiPig::valore_mano(std::uint8_t m, std::uint8_t tur) {
    if (tur == numero_turno) i_valore_mano = m;
}

void AiPig::valore_totale(std::uint8_t t, std::uint8_t tur) {
    if (tur == numero_turno) i_valore_totale = t;
}

void AiPig::turno(std::uint8_t t, bool inizio_turno) {
    tuo_turno = t == numero_turno;
    if (!tuo_turno) return;
    if (inizio_turno) {
        i_valore_mano = 0;
        tiri_dado = 1;
        roll();
        return;
    }
    if (tiri_dado <= 3 && i_valore_mano < 13 && i_valore_mano + i_valore_totale < 100) {
        ++tiri_dado;
        roll();
    } else {
        hold();
    }
}

void AiPig::roll() {
    queue_pause(1.0f);
    if (giocatore_pig) giocatore_pig->roll();
}

void AiPig::hold() {
    if (giocatore_pig) giocatore_pig->hold();
}

}  // namespace Pig

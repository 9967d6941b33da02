// What every computer player learns from the match's events: the command handle, its own seat,
// its turn and running totals, the last die and whether the seat on move is its own. Each player
// derives from AiPigBase and adds only its decision on `turno` and its roll.
//
// Ownership: the handle is referred to, owned by the match's creator (the match's contestant),
// and must outlive the player's pending decisions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/contract.hpp"

namespace Pig {

class AiPigBase : public IGiocatorePig {
  public:
    explicit AiPigBase(std::string nome);

    // Keeps the handle and starts both totals at 0; each player also keeps the match.
    void inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* partita) override;
    void fine_partita() override { giocatore_pig = nullptr; }
    void lista_giocatori(const Classifica& punti_giocatore, std::uint8_t turno) override;
    void valore_dado(std::uint8_t valore_dado, std::uint8_t) override {
        i_valore_dado = valore_dado;
    }
    // Both totals are kept only for the own seat.
    void valore_mano(std::uint8_t valore_mano, std::uint8_t tur) override {
        if (tur == numero_turno) i_valore_mano = valore_mano;
    }
    void valore_totale(std::uint8_t valore_totale, std::uint8_t tur) override {
        if (tur == numero_turno) i_valore_totale = valore_totale;
    }
    void valore_azione(Azione, std::uint8_t) override {}
    void valore_rotolo_dado(const std::vector<std::uint8_t>&, std::uint8_t) override {}
    void risultato(Stato_Vittoria, const Classifica&) override {}
    void rimosso(motivo_rimozione, const std::string&, std::uint8_t) override {}
    void supero() override {}

    // Holds at once, without a pause.
    void hold() {
        if (giocatore_pig) giocatore_pig->hold();
    }
    void abbandona() {}

    std::int32_t tiri_dado = 0;
    IGiocatorePigCmd* giocatore_pig = nullptr;
    std::string nome;
    std::int32_t numero_turno = 0;
    bool tuo_turno = false;
    std::int32_t i_valore_mano = 0;
    std::int32_t i_valore_totale = 0;
    std::int32_t i_valore_dado = 0;  // kept, not used
    std::string v;                   // not used

  protected:
    // The common start of `turno`: records whether `turno` is the own seat and, at the start of
    // an own turn, starts the turn total at 0 and the rolls at 1 (the roll that comes at once).
    // True when the seat on move is the own one. Inline: every player runs it on every turn event.
    bool segna_turno(std::uint8_t turno, bool inizio_turno) {
        tuo_turno = turno == numero_turno;
        if (tuo_turno && inizio_turno) {
            i_valore_mano = 0;
            tiri_dado = 1;
        }
        return tuo_turno;
    }
};

}  // namespace Pig

// The computer players of an offline match. Both learn everything from the match's events and
// act through the command handle of inizia_partita; before a roll they put a pause into the
// global action list so that the screen shows their rolls one after another. The match itself
// is never delayed.
//
// Ownership: the handle and the match are referred to, owned by the match's creator, and must
// outlive the player's pending decisions.
#pragma once

#include <cstdint>
#include <string>

#include "rules/contract.hpp"

namespace Pig {

// Fixed policy: at most four rolls a turn, fewer once it has 13 in hand. Decides inside the
// event call, so it plays a whole turn recursively through the engine.
class AiPig : public IGiocatorePig {
  public:
    explicit AiPig(std::string nome);

    void valore_dado(std::uint8_t valore_dado, std::uint8_t tur) override;
    void valore_mano(std::uint8_t valore_mano, std::uint8_t tur) override;
    void valore_totale(std::uint8_t valore_totale, std::uint8_t tur) override;
    void valore_azione(Azione, std::uint8_t) override {}
    void valore_rotolo_dado(const std::vector<std::uint8_t>&, std::uint8_t) override {}
    void risultato(Stato_Vittoria, const Classifica&) override {}
    void rimosso(motivo_rimozione, const std::string&, std::uint8_t) override {}
    void turno(std::uint8_t turno, bool inizio_turno) override;
    void inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* partita) override;
    void fine_partita() override { giocatore_pig = nullptr; }
    void lista_giocatori(const Classifica& punti_giocatore, std::uint8_t turno) override;
    void supero() override {}

    // Pause of 1 second, then roll.
    void roll();
    void hold();
    void abbandona() {}

    std::int32_t tiri_dado = 0;
    IGiocatorePigCmd* giocatore_pig = nullptr;
    PartitaPig* partitaPig = nullptr;
    std::string nome;
    std::int32_t numero_turno = 0;
    bool tuo_turno = false;
    std::int32_t i_valore_mano = 0;
    std::int32_t i_valore_totale = 0;
    std::int32_t i_valore_dado = 0;
    std::string v;
};

}  // namespace Pig

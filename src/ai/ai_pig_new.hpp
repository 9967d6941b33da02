// AiPigNew, the opponent of every offline match (see ai_pig.hpp for what both players share).
#pragma once

#include <cstdint>
#include <string>

#include "engine/game_object.hpp"
#include "engine/routine.hpp"
#include "rules/contract.hpp"

namespace Pig {

// The opponent of every offline match: weighs its turn total against the leader's score and
// holds at random with a chance that grows with its turn total. The first roll of a turn happens
// inside the event call; every later decision one frame after the roll, in a routine on monoB
// (a pending decision is dropped when monoB goes away, or when this player is destroyed).
// Made without monoB it decides at once inside the event call instead.
class AiPigNew : public IGiocatorePig {
  public:
    AiPigNew(std::string nome, pig::engine::Handle<pig::engine::Behaviour> monoB);
    explicit AiPigNew(std::string nome);
    ~AiPigNew() override;
    AiPigNew(const AiPigNew&) = delete;
    AiPigNew& operator=(const AiPigNew&) = delete;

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

    // The decision after a roll: Tiene or Tira (counting the roll to come in tiri_dado).
    Azione calcolaMossa();
    // Waits one frame, then applies calcolaMossa.
    pig::engine::Routine calcolaAzione();

    // A pause of 0.5 second unless `prima`, then roll.
    void roll(bool prima);
    void hold();
    void abbandona() {}

    bool decides_at_once() const { return at_once_; }

    std::int32_t tiri_dado = 0;
    IGiocatorePigCmd* giocatore_pig = nullptr;
    PartitaPig* partita = nullptr;
    std::string nome;
    std::int32_t numero_turno = 0;
    bool tuo_turno = false;
    std::int32_t i_valore_mano = 0;
    std::int32_t i_valore_totale = 0;
    std::int32_t i_valore_dado = 0;
    std::int32_t i_valore_giocatore_max = 0;
    pig::engine::Handle<pig::engine::Behaviour> monoB;
    std::string v;

  private:
    void apply(Azione mossa);

    bool at_once_;
    pig::engine::RoutineId pending_;
};

}  // namespace Pig

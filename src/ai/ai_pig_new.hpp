// AiPigNew, the opponent of every offline match (see ai_pig.hpp for what both players share).
#pragma once

#include <cstdint>
#include <string>

#include "ai/ai_pig_base.hpp"
#include "engine/game_object.hpp"
#include "engine/routine.hpp"

namespace Pig {

// The opponent of every offline match: weighs its turn total against the leader's score and
// holds at random with a chance that grows with its turn total. The first roll of a turn happens
// inside the event call; every later decision one frame after the roll, in a routine on monoB
// (a pending decision is dropped when monoB goes away, or when this player is destroyed).
// Made without monoB it decides at once inside the event call instead.
class AiPigNew : public AiPigBase {
  public:
    static constexpr float pausa_tiro = 0.5f;

    AiPigNew(std::string nome, pig::engine::Handle<pig::engine::Behaviour> monoB);
    explicit AiPigNew(std::string nome);
    ~AiPigNew() override;
    AiPigNew(const AiPigNew&) = delete;
    AiPigNew& operator=(const AiPigNew&) = delete;

    void inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* partita) override;
    void turno(std::uint8_t turno, bool inizio_turno) override;

    // The decision after a roll: Tiene or Tira (counting the roll to come in tiri_dado).
    Azione calcolaMossa();
    // Waits one frame, then applies calcolaMossa.
    pig::engine::Routine calcolaAzione();

    // The pause unless `prima`, then roll.
    void roll(bool prima);

    bool decides_at_once() const { return at_once_; }

    PartitaPig* partita = nullptr;
    std::int32_t i_valore_giocatore_max = 0;
    pig::engine::Handle<pig::engine::Behaviour> monoB;

  private:
    Azione decide();
    void apply(Azione mossa);

    bool at_once_;
    pig::engine::RoutineId pending_;
};

}  // namespace Pig

// The computer players of an offline match. Both learn everything from the match's events
// (AiPigBase, ai_pig_base.hpp) and act through the command handle of inizia_partita; before a
// roll they put a pause into the global action list so that the screen shows their rolls one
// after another. The match itself is never delayed.
//
// Ownership: the handle and the match are referred to, owned by the match's creator, and must
// outlive the player's pending decisions.
#pragma once

#include <cstdint>
#include <string>

#include "ai/ai_pig_base.hpp"

namespace Pig {

// Fixed policy: at most four rolls a turn, fewer once it has 13 in hand. Decides inside the
// event call, so it plays a whole turn recursively through the engine.
class AiPig : public AiPigBase {
  public:
    static constexpr std::int32_t tiri_massimi = 4;
    static constexpr std::int32_t mano_che_basta = 13;
    static constexpr float pausa_tiro = 1.0f;

    explicit AiPig(std::string nome) : AiPigBase(std::move(nome)) {}

    void inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* partita) override;
    void turno(std::uint8_t turno, bool inizio_turno) override;

    // The pause, then roll.
    void roll();

    PartitaPig* partitaPig = nullptr;
};

}  // namespace Pig

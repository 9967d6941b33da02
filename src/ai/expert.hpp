// Expert, the computer player that plays the optimal policy of two-player Pig
// (optimal_policy.hpp). It keeps the same contract and the same pacing as AiPigNew: the first
// roll of a turn inside the event call, every later decision one frame after the roll in a
// routine on monoB, and the pause before every roll but the first, so the screen shows its turns
// the same way. The policy is that of two players; with more contestants it weighs the best of
// the others' totals.
//
// Ownership: as for every computer player (ai_pig_base.hpp); the policy is the shared,
// class-wide solved table, never owned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/ai_pig_base.hpp"
#include "ai/optimal_policy.hpp"
#include "engine/game_object.hpp"
#include "engine/routine.hpp"

namespace Pig {

class Expert : public AiPigBase {
  public:
    static constexpr float pausa_tiro = 0.5f;

    // `policy` defaults to OptimalPolicy::standard(); it must outlive the player.
    Expert(std::string nome, pig::engine::Handle<pig::engine::Behaviour> monoB,
           const OptimalPolicy* policy = nullptr);
    // Decides at once inside the event call (a match without frames).
    explicit Expert(std::string nome, const OptimalPolicy* policy = nullptr);
    ~Expert() override;
    Expert(const Expert&) = delete;
    Expert& operator=(const Expert&) = delete;

    void inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* partita) override;
    void lista_giocatori(const Classifica& punti_giocatore, std::uint8_t turno) override;
    void valore_totale(std::uint8_t valore_totale, std::uint8_t tur) override;
    void turno(std::uint8_t turno, bool inizio_turno) override;

    // The decision after a roll, from the policy: Tiene or Tira (counting the roll to come).
    Azione calcolaMossa();
    pig::engine::Routine calcolaAzione();
    void roll(bool prima);

    // The best running total among the other contestants, as the events told it.
    std::int32_t punti_avversario() const;
    bool decides_at_once() const { return at_once_; }

    pig::engine::Handle<pig::engine::Behaviour> monoB;

  private:
    void apply(Azione mossa);

    const OptimalPolicy& policy_;
    bool at_once_;
    pig::engine::RoutineId pending_;
    std::vector<std::int32_t> totals_;  // by seat
};

}  // namespace Pig

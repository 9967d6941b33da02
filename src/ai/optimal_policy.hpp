// The optimal policy of two-player Pig: for every state (own running total, the other's running
// total, own turn total) whether to roll or hold, and the chance that the player on move wins
// when both play optimally from there on.
//
// The chances are solved by value iteration on the probability of winning; the table is built
// once (OptimalPolicy::standard() on first use, a few tens of milliseconds for a goal of 100) and
// every lookup afterwards is constant time. It needs nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Pig {

class OptimalPolicy {
  public:
    // The same game as the match engine: one six-sided die, a 1 loses the turn total, the first
    // to reach `goal` with a hold wins. `tolerance` bounds the error of each fixed point.
    static OptimalPolicy solve(int goal, double tolerance = 1e-13);
    // Pig to 100, solved on first use (thread-safe); shared by every Expert and by the hint.
    static const OptimalPolicy& standard();

    int goal() const { return goal_; }

    // Chance that the player on move wins, both playing optimally from here. A turn total that
    // already reaches the goal counts as won; an opponent who has reached it as lost.
    double win_chance(int mine, int theirs, int turn_total) const;
    // The best action now. At turn total 0 the answer is always roll (holding nothing passes).
    bool should_roll(int mine, int theirs, int turn_total) const;
    // The two chances side by side, for a hint that explains the choice.
    double win_chance_if_roll(int mine, int theirs, int turn_total) const;
    double win_chance_if_hold(int mine, int theirs, int turn_total) const;

  private:
    explicit OptimalPolicy(int goal);

    // States with mine + turn_total < goal only; a row per own total holds goal - mine cells.
    std::size_t index(int mine, int theirs, int turn_total) const {
        return (row_start_[static_cast<std::size_t>(mine)] + static_cast<std::size_t>(turn_total)) *
                   static_cast<std::size_t>(goal_) +
               static_cast<std::size_t>(theirs);
    }
    // The chance at a state, with the won and lost ends folded in.
    double at(int mine, int theirs, int turn_total) const;
    // Rolling from a state, given the chance of the other player at (theirs, mine, 0).
    double roll_value(int mine, int theirs, int turn_total, double other_at_zero) const;
    double hold_value(int mine, int theirs, int turn_total) const;
    // Fills the chain (mine, theirs, *) from the top turn total down, given the other's chance at
    // (theirs, mine, 0); returns the chance at (mine, theirs, 0).
    double fill_chain(int mine, int theirs, double other_at_zero);

    int goal_;
    std::vector<std::size_t> row_start_;
    std::vector<double> chance_;
    std::vector<std::uint8_t> roll_;
};

}  // namespace Pig

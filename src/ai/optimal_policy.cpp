#include "ai/optimal_policy.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Pig {

namespace {
constexpr int kFaces = 6;
// Each fixed point converges geometrically (the chance of losing a whole turn to a 1 is below
// one); this only guards against a tolerance that cannot be met.
constexpr int kMaxSweeps = 10'000;
}  // namespace

OptimalPolicy::OptimalPolicy(int goal) : goal_(goal) {
    const auto g = static_cast<std::size_t>(goal);
    row_start_.resize(g + 1);
    std::size_t cells = 0;
    for (std::size_t i = 0; i <= g; ++i) {
        row_start_[i] = cells;
        cells += g - std::min(i, g);
    }
    chance_.assign(cells * g, 0.0);
    roll_.assign(cells * g, 0);
}

double OptimalPolicy::at(int mine, int theirs, int turn_total) const {
    if (mine + turn_total >= goal_) return 1.0;
    if (theirs >= goal_) return 0.0;
    return chance_[index(mine, theirs, turn_total)];
}

double OptimalPolicy::hold_value(int mine, int theirs, int turn_total) const {
    if (mine + turn_total >= goal_) return 1.0;
    return 1.0 - at(theirs, mine + turn_total, 0);
}

double OptimalPolicy::roll_value(int mine, int theirs, int turn_total, double other_at_zero) const {
    double sum = 1.0 - other_at_zero;
    for (int face = 2; face <= kFaces; ++face) sum += at(mine, theirs, turn_total + face);
    return sum / kFaces;
}

double OptimalPolicy::fill_chain(int mine, int theirs, double other_at_zero) {
    for (int k = goal_ - 1 - mine; k >= 0; --k) {
        const double roll = roll_value(mine, theirs, k, other_at_zero);
        // Holding nothing only passes the turn: never better than rolling, and not a move.
        const double hold = k == 0 ? -1.0 : hold_value(mine, theirs, k);
        const std::size_t at_k = index(mine, theirs, k);
        roll_[at_k] = roll >= hold ? 1 : 0;
        chance_[at_k] = std::max(roll, hold);
    }
    return chance_[index(mine, theirs, 0)];
}

OptimalPolicy OptimalPolicy::solve(int goal, double tolerance) {
    if (goal < 2 || goal > 255) throw std::invalid_argument("the goal must be between 2 and 255");
    OptimalPolicy p(goal);
    // A hold only moves to a larger sum of running totals, so the sums are solved from the top
    // down; within one pair of totals the two chains meet only at turn total 0 (a roll of 1
    // hands the turn over), a fixed point found by iterating rounds of value iteration.
    for (int sum = 2 * goal - 2; sum >= 0; --sum) {
        for (int i = std::max(0, sum - goal + 1); i <= sum / 2; ++i) {
            const int j = sum - i;
            // One round: the chance of (i, j, 0) given x, the chance of (j, i, 0); then the
            // chance of (j, i, 0) that follows. Its fixed point is what both chains agree on.
            auto round = [&](double x) {
                const double y = p.fill_chain(i, j, x);
                return i == j ? y : p.fill_chain(j, i, y);
            };
            // The round is increasing with a slope below one, so the secant step converges in
            // a handful of rounds; a step that leaves [0, 1] or stalls falls back to the plain
            // step, which always converges.
            double x0 = 0.5;
            double h0 = round(x0) - x0;
            double x1 = x0 + h0;
            for (int sweep = 0;; ++sweep) {
                // The round fills both chains for x1; once it is a fixed point they stay.
                const double h1 = round(x1) - x1;
                if (std::abs(h1) < tolerance) break;
                if (sweep == kMaxSweeps)
                    throw std::runtime_error("value iteration did not converge");
                double next = x1 + h1;
                if (h1 != h0) {
                    const double secant = x1 - h1 * (x1 - x0) / (h1 - h0);
                    if (secant >= 0.0 && secant <= 1.0) next = secant;
                }
                x0 = x1;
                h0 = h1;
                x1 = next;
            }
        }
    }
    return p;
}

const OptimalPolicy& OptimalPolicy::standard() {
    static const OptimalPolicy solved = solve(100);
    return solved;
}

double OptimalPolicy::win_chance(int mine, int theirs, int turn_total) const {
    mine = std::max(mine, 0);
    theirs = std::max(theirs, 0);
    turn_total = std::max(turn_total, 0);
    return at(mine, theirs, turn_total);
}

bool OptimalPolicy::should_roll(int mine, int theirs, int turn_total) const {
    mine = std::max(mine, 0);
    theirs = std::max(theirs, 0);
    turn_total = std::max(turn_total, 0);
    if (mine + turn_total >= goal_) return false;
    if (theirs >= goal_) return true;
    return roll_[index(mine, theirs, turn_total)] != 0;
}

double OptimalPolicy::win_chance_if_roll(int mine, int theirs, int turn_total) const {
    mine = std::max(mine, 0);
    theirs = std::max(theirs, 0);
    turn_total = std::max(turn_total, 0);
    if (theirs >= goal_) return 0.0;
    if (mine >= goal_) return 1.0;
    return roll_value(mine, theirs, turn_total, at(theirs, mine, 0));
}

double OptimalPolicy::win_chance_if_hold(int mine, int theirs, int turn_total) const {
    mine = std::max(mine, 0);
    theirs = std::max(theirs, 0);
    turn_total = std::max(turn_total, 0);
    if (mine + turn_total >= goal_) return 1.0;
    if (theirs >= goal_) return 0.0;
    return hold_value(mine, theirs, turn_total);
}

}  // namespace Pig

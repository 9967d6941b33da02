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
    // hands the turn over), a fixed point found by iterating.
    for (int sum = 2 * goal - 2; sum >= 0; --sum) {
        for (int i = std::max(0, sum - goal + 1); i <= sum / 2; ++i) {
            const int j = sum - i;
            double x = 0.5;  // chance of (j, i, 0)
            double y = 0.5;  // chance of (i, j, 0)
            for (int sweep = 0;; ++sweep) {
                const double y_new = p.fill_chain(i, j, x);
                const double x_new = i == j ? y_new : p.fill_chain(j, i, y_new);
                const bool done =
                    std::abs(x_new - x) < tolerance && std::abs(y_new - y) < tolerance;
                x = x_new;
                y = y_new;
                if (done) break;
                if (sweep == kMaxSweeps)
                    throw std::runtime_error("value iteration did not converge");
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

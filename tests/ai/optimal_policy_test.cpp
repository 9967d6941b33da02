// The solved policy against a plain solver written here (every state swept until nothing moves,
// holding allowed everywhere), the orderings that must hold in every state, and the published
// first-mover figure of Pig to 100.

#include "ai/optimal_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pig::test {
namespace {

using Pig::OptimalPolicy;

// Jacobi sweeps over the whole state space: nothing shared with the solver's ordering by sums
// of totals or its per-pair fixed points.
class PlainSolver {
  public:
    explicit PlainSolver(int goal)
        : g_(goal), p_(static_cast<std::size_t>(goal * goal * goal), 0.0) {
        for (;;) {
            std::vector<double> next(p_.size(), 0.0);
            double change = 0;
            for (int i = 0; i < g_; ++i)
                for (int j = 0; j < g_; ++j)
                    for (int k = 0; i + k < g_; ++k) {
                        const double v = std::max(roll(i, j, k), hold(i, j, k));
                        next[idx(i, j, k)] = v;
                        change = std::max(change, std::abs(v - p_[idx(i, j, k)]));
                    }
            p_.swap(next);
            if (change < 1e-14) break;
        }
    }
    double p(int i, int j, int k) const { return i + k >= g_ ? 1.0 : p_[idx(i, j, k)]; }
    double roll(int i, int j, int k) const {
        double s = 1.0 - p(j, i, 0);
        for (int r = 2; r <= 6; ++r) s += p(i, j, k + r);
        return s / 6.0;
    }
    double hold(int i, int j, int k) const { return i + k >= g_ ? 1.0 : 1.0 - p(j, i + k, 0); }

  private:
    std::size_t idx(int i, int j, int k) const {
        return static_cast<std::size_t>((i * g_ + j) * g_ + k);
    }
    int g_;
    std::vector<double> p_;
};

TEST(OptimalPolicy, AgreesWithAPlainSolverOnSmallGoals) {
    for (const int goal : {2, 5, 10, 20}) {
        SCOPED_TRACE(testing::Message() << "goal " << goal);
        const OptimalPolicy solved = OptimalPolicy::solve(goal);
        const PlainSolver plain(goal);
        EXPECT_EQ(solved.goal(), goal);
        for (int i = 0; i < goal; ++i)
            for (int j = 0; j < goal; ++j)
                for (int k = 0; i + k < goal; ++k) {
                    SCOPED_TRACE(testing::Message() << "state " << i << "," << j << "," << k);
                    ASSERT_NEAR(solved.win_chance(i, j, k), plain.p(i, j, k), 1e-10);
                    ASSERT_NEAR(solved.win_chance_if_roll(i, j, k), plain.roll(i, j, k), 1e-10);
                    ASSERT_NEAR(solved.win_chance_if_hold(i, j, k), plain.hold(i, j, k), 1e-10);
                    const double margin = plain.roll(i, j, k) - plain.hold(i, j, k);
                    if (k == 0) {
                        ASSERT_TRUE(solved.should_roll(i, j, k)) << "holding nothing is no move";
                    } else if (std::abs(margin) > 1e-9) {
                        ASSERT_EQ(solved.should_roll(i, j, k), margin > 0);
                    }
                }
    }
}

// Hand-worked values of Pig to 2: the first roll decides unless it is a 1, then the other
// player is in the same position. P = 5/6 + 1/6 (1 - P), so P = 6/7.
TEST(OptimalPolicy, PigToTwoByHand) {
    const OptimalPolicy p = OptimalPolicy::solve(2);
    const struct {
        int mine, theirs, turn;
        double chance;
    } rows[] = {
        {0, 0, 0, 6.0 / 7.0},
        {1, 0, 0, 6.0 / 7.0},  // one point more changes nothing: any roll but
                               // a 1 reaches 2
        {0, 1, 0, 6.0 / 7.0},
        {0, 0, 1, 6.0 / 7.0},  // rolling (6/7) beats holding the 1 (1/7)
        {0, 0, 2, 1.0},
        {1, 1, 1, 1.0},
        {0, 2, 0, 0.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.mine << "," << r.theirs << "," << r.turn);
        EXPECT_NEAR(p.win_chance(r.mine, r.theirs, r.turn), r.chance, 1e-12);
    }
}

TEST(OptimalPolicy, FirstMoverOfPigToOneHundredWinsThePublishedShare) {
    EXPECT_NEAR(OptimalPolicy::standard().win_chance(0, 0, 0), 0.5306, 0.00005);
}

// More points of one's own (banked or in hand) never lower the chance; more points of the
// other's never raise it. Checked over every state of Pig to 100.
TEST(OptimalPolicy, MorePointsNeverLowerTheChance) {
    const OptimalPolicy& p = OptimalPolicy::standard();
    constexpr double eps = 1e-12;
    const int g = p.goal();
    for (int i = 0; i < g; ++i)
        for (int j = 0; j < g; ++j)
            for (int k = 0; i + k < g; ++k) {
                const double here = p.win_chance(i, j, k);
                const double best = std::max(p.win_chance_if_roll(i, j, k),
                                             k == 0 ? 0.0 : p.win_chance_if_hold(i, j, k));
                const bool sound =
                    here >= 0.0 && here <= 1.0 && p.win_chance(i + 1, j, k) >= here - eps &&
                    p.win_chance(i, j, k + 1) >= here - eps &&
                    p.win_chance(i, j + 1, k) <= here + eps && std::abs(here - best) <= eps;
                // One message for the first state that breaks an ordering: the values around it.
                ASSERT_TRUE(sound)
                    << "state " << i << "," << j << "," << k << ": " << here << ", own +1 "
                    << p.win_chance(i + 1, j, k) << ", hand +1 " << p.win_chance(i, j, k + 1)
                    << ", other's +1 " << p.win_chance(i, j + 1, k) << ", best move " << best;
            }
}

TEST(OptimalPolicy, EndsAndOutOfRangeStates) {
    const OptimalPolicy& p = OptimalPolicy::standard();
    const struct {
        const char* what;
        int mine, theirs, turn;
        double chance;
        bool roll;
    } rows[] = {
        {"hand reaches the goal: hold and win", 80, 50, 20, 1.0, false},
        {"hand beyond the goal", 99, 0, 40, 1.0, false},
        {"the other has won", 10, 100, 0, 0.0, true},
        {"negative values count as 0", -5, -5, -5, p.win_chance(0, 0, 0), true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_NEAR(p.win_chance(r.mine, r.theirs, r.turn), r.chance, 1e-12);
        EXPECT_EQ(p.should_roll(r.mine, r.theirs, r.turn), r.roll);
    }
    EXPECT_THROW(OptimalPolicy::solve(1), std::invalid_argument);
    EXPECT_THROW(OptimalPolicy::solve(256), std::invalid_argument);
}

// A few decisions any Pig player can check: far from the goal a small hand rolls on, a hand that
// wins holds, and the leader at 99 forces the other to roll whatever it holds.
TEST(OptimalPolicy, DecisionsAtTellingStates) {
    const OptimalPolicy& p = OptimalPolicy::standard();
    const struct {
        const char* what;
        int mine, theirs, turn;
        bool roll;
    } rows[] = {
        {"start of the match, 4 in hand", 0, 0, 4, true},
        {"start of the match, 40 in hand", 0, 0, 40, false},
        {"the other at 99, 40 in hand", 0, 99, 40, true},
        {"98 banked and 2 in hand: holding wins", 98, 0, 2, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(p.should_roll(r.mine, r.theirs, r.turn), r.roll);
    }
}

}  // namespace
}  // namespace pig::test

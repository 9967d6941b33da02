// The generator of the match engine: the bounded draw stays in range at the edge bounds, is
// unbiased over a table of bounds (fixed seeds, so the counts are the same on every run), and a
// seed replays its sequence.

#include "rules/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "recorder.hpp"
#include "rules/partita_pig.hpp"

namespace pig::test {
namespace {

using Pig::Random;

TEST(Random, NextStaysWithinItsBoundsAndReachesBothEnds) {
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    const struct {
        int lo, hi;
    } rows[] = {{0, 0},       {5, 5},    {kMin, kMin}, {kMax, kMax},     {0, 1},
                {-1, 0},      {0, 5},    {-3, 3},      {kMax - 2, kMax}, {kMin, kMin + 2},
                {kMin, kMax}, {0, kMax}, {kMin, 0}};
    Random r(11);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "[" << row.lo << ", " << row.hi << "]");
        const auto width = static_cast<std::int64_t>(row.hi) - row.lo;
        bool low_seen = false, high_seen = false;
        for (int i = 0; i < 2000; ++i) {
            const int v = r.next(row.lo, row.hi);
            ASSERT_GE(v, row.lo);
            ASSERT_LE(v, row.hi);
            low_seen |= v == row.lo;
            high_seen |= v == row.hi;
        }
        if (width < 8) {
            EXPECT_TRUE(low_seen);
            EXPECT_TRUE(high_seen);
        }
    }
}

TEST(Random, BelowAtTheEdgeBounds) {
    Random r(12);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    bool top_half = false, bottom_half = false;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(r.below(1), 0u);
        const std::uint64_t v = r.below(kMax);
        ASSERT_LT(v, kMax);
        (v >= kMax / 2 ? top_half : bottom_half) = true;
    }
    EXPECT_TRUE(top_half);
    EXPECT_TRUE(bottom_half);
}

// Chi-square of the counts of every value against the uniform share. The bar is the critical
// value for a one-in-a-million chance (Wilson and Hilferty), so only a real bias crosses it.
TEST(Random, BelowIsUniformOverATableOfBounds) {
    const std::uint64_t bounds[] = {2, 3, 5, 6, 7, 10, 13, 22, 100, 255, 1000};
    Random r(13);
    for (const std::uint64_t n : bounds) {
        SCOPED_TRACE(testing::Message() << "bound " << n);
        const std::uint64_t per_value = 400;
        std::vector<std::uint64_t> counts(n);
        for (std::uint64_t i = 0; i < n * per_value; ++i) {
            const std::uint64_t v = r.below(n);
            ASSERT_LT(v, n);
            ++counts[v];
        }
        double chi2 = 0;
        for (const auto c : counts) {
            const double d = static_cast<double>(c) - static_cast<double>(per_value);
            chi2 += d * d / static_cast<double>(per_value);
        }
        const double k = static_cast<double>(n - 1);
        const double z = 4.75;  // one-sided, about 1e-6
        const double bar = k * std::pow(1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k)), 3);
        EXPECT_LT(chi2, bar);
    }
}

// Where a biased draw shows most: a bound of three quarters of 2^64. The remainder draw
// (x mod n) makes the values under 2^62 twice as likely as the others, and multiply-shift
// without its rejection makes every third value twice as likely; both shares must be a third.
TEST(Random, BelowIsUnbiasedForABoundNearTheTop) {
    const std::uint64_t n = 3ULL << 62;
    constexpr int kDraws = 60000;
    Random r(14);
    int low = 0, third = 0;
    for (int i = 0; i < kDraws; ++i) {
        const std::uint64_t v = r.below(n);
        ASSERT_LT(v, n);
        low += v < (1ULL << 62);
        third += v % 3 == 0;
    }
    // Ten standard deviations of a third of 60000 draws, and far under the sixth a bias adds.
    EXPECT_NEAR(low / static_cast<double>(kDraws), 1.0 / 3, 0.02);
    EXPECT_NEAR(third / static_cast<double>(kDraws), 1.0 / 3, 0.02);
}

TEST(Random, ASeedReplaysItsSequenceAndAnotherSeedDoesNot) {
    const std::uint64_t seeds[] = {0, 1, 2, 0x9e3779b97f4a7c15ULL, ~0ULL};
    std::map<std::vector<std::uint64_t>, std::uint64_t> seen;
    for (const std::uint64_t s : seeds) {
        Random a(s), b(s);
        std::vector<std::uint64_t> xs;
        for (int i = 0; i < 8; ++i) {
            xs.push_back(a.next_u64());
            ASSERT_EQ(xs.back(), b.next_u64()) << "seed " << s;
        }
        const auto [it, fresh] = seen.emplace(xs, s);
        EXPECT_TRUE(fresh) << "seeds " << it->second << " and " << s << " give one sequence";
    }
}

// The class-wide generator and the first seat: the same seed plays the same first seats, and
// over many matches both seats of two move first about as often.
TEST(Random, FirstSeatsReplayFromTheSeedAndAreFair) {
    auto first_seats = [](std::uint64_t seed, int matches) {
        Pig::PartitaPig::seed(seed);
        std::vector<int> seats;
        for (int i = 0; i < matches; ++i) {
            Recorder a, b;
            Pig::PartitaPig p;
            p.iscrizione(std::make_unique<Pig::GiocatorePig>(a, 0, false, "a", 0, p));
            p.iscrizione(std::make_unique<Pig::GiocatorePig>(b, 1, false, "b", 1, p));
            p.inizia_partita();
            seats.push_back(p.turno_corrente());
        }
        return seats;
    };
    constexpr int kMatches = 4000;
    const auto x = first_seats(21, kMatches);
    EXPECT_EQ(x, first_seats(21, kMatches));
    EXPECT_NE(x, first_seats(22, kMatches));
    int seat1 = 0;
    for (int s : x) seat1 += s;
    // Over six standard deviations of 2000.
    EXPECT_NEAR(seat1, kMatches / 2, 200);
    Pig::PartitaPig::seed_from_random_device();
}

}  // namespace
}  // namespace pig::test

#include "services/scegli_casualmente.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_seed.hpp"

using pig::services::ScegliCasualmente;

TEST(ScegliCasualmente, HeavierChoiceComesFirstInProportion) {
    const std::uint64_t seed = pig::test::test_seed(20240917);
    ScegliCasualmente<std::string> s(seed);
    s.scelte.emplace_back(30.f, "leggero");
    s.scelte.emplace_back(70.f, "pesante");
    int pesante_primo = 0;
    int fermate = 0;
    constexpr int kDraws = 2000;
    for (int i = 0; i < kDraws; ++i) {
        const auto r = s.scegli();
        // A draw that lands exactly on a slice boundary ends the ordering early, as it should;
        // with float draws that happens about once in ten million.
        if (r.size() < 2) {
            ++fermate;
            continue;
        }
        ASSERT_EQ(r.size(), 2u) << "seed " << seed;
        EXPECT_NE(r[0], r[1]);
        if (r[0] == "pesante") ++pesante_primo;
    }
    EXPECT_LE(fermate, 2) << "seed " << seed;
    // 70 % of 2000 is 1400; the standard deviation is about 20.
    EXPECT_NEAR(pesante_primo, 1400, 120) << "seed " << seed;
}

TEST(ScegliCasualmente, EmptyOrWeightlessGivesNothing) {
    ScegliCasualmente<int> vuoto(1);
    EXPECT_TRUE(vuoto.scegli().empty());
    ScegliCasualmente<int> zero(1);
    zero.scelte.emplace_back(0.f, 1);
    zero.scelte.emplace_back(0.f, 2);
    EXPECT_TRUE(zero.scegli().empty());
    ScegliCasualmente<int> uno(1);
    uno.scelte.emplace_back(0.f, 1);
    uno.scelte.emplace_back(5.f, 2);
    EXPECT_EQ(uno.scegli(), std::vector<int>{2}) << "a weightless choice is never drawn";
}

// The seed of a randomised test. Fixed by default, so that a failure replays exactly; the
// PIG_TEST_SEED variable picks another: a number replays that seed, "random" draws a fresh one
// (the soak runs set it). The seed is printed and kept in the test's XML properties.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

namespace pig::test {

inline std::uint64_t test_seed(std::uint64_t fixed) {
    std::uint64_t seed = fixed;
    if (const char* env = std::getenv("PIG_TEST_SEED"); env && *env) {
        const std::string v = env;
        if (v == "random") {
            std::random_device rd;
            seed = (std::uint64_t{rd()} << 32) | rd();
        } else {
            std::size_t used = 0;
            try {
                seed = std::stoull(v, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != v.size())
                throw std::invalid_argument("PIG_TEST_SEED is a number or \"random\", not " + v);
        }
    }
    std::cout << "seed " << seed << " (replay: PIG_TEST_SEED=" << seed << ")" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

}  // namespace pig::test

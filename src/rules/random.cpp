#include "rules/random.hpp"

#include <random>

namespace Pig {

Random::Random(std::uint64_t seed) {
    // splitmix64 spreads any seed, 0 included, over a state that is never all zero.
    for (auto& w : s_) {
        seed += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        w = z ^ (z >> 31);
    }
}

std::uint64_t Random::strong_seed() {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ static_cast<std::uint64_t>(rd());
}

}  // namespace Pig

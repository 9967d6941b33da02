// The pseudo-random generator of the match engine and of the computer players.
//
// mt19937_64 (its output sequence is fixed by the standard) with our own unbiased bounded draw,
// so that a seed replays the same match with any standard library.
#pragma once

#include <cstdint>
#include <random>

namespace Pig {

class Random {
  public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    // A generator seeded from the system's strong random source.
    static Random from_random_device() { return Random(strong_seed()); }
    static std::uint64_t strong_seed();

    // Uniform in [lo, hi], both included; lo <= hi.
    int next(int lo, int hi);
    std::uint64_t next_u64() { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

}  // namespace Pig

// The pseudo-random generator of the match engine and of the computer players.
//
// xoshiro256** (Blackman and Vigna), seeded through splitmix64: four words of state, a handful
// of shifts and multiplies a draw, and a sequence fixed by the seed alone, so that a seed replays
// the same match with any compiler and standard library. Bounded draws are unbiased and take no
// division except, rarely, to find the rejection floor.
#pragma once

#include <array>
#include <cstdint>

namespace Pig {

class Random {
  public:
    explicit Random(std::uint64_t seed);

    // A generator seeded from the system's strong random source.
    static Random from_random_device() { return Random(strong_seed()); }
    static std::uint64_t strong_seed();

    // Uniform in [lo, hi], both included; lo <= hi.
    int next(int lo, int hi) {
        const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) -
                                                               static_cast<std::int64_t>(lo)) +
                                    1;
        return static_cast<int>(static_cast<std::int64_t>(lo) +
                                static_cast<std::int64_t>(below(range)));
    }

    // Uniform in [0, n); n >= 1. Multiply-shift: the high word of x * n, with the few x whose low
    // word falls under 2^64 mod n rejected so that every value has the same chance.
    std::uint64_t below(std::uint64_t n) {
        u128 m = static_cast<u128>(next_u64()) * n;
        auto low = static_cast<std::uint64_t>(m);
        if (low < n) {
            const std::uint64_t floor = (0 - n) % n;
            while (low < floor) {
                m = static_cast<u128>(next_u64()) * n;
                low = static_cast<std::uint64_t>(m);
            }
        }
        return static_cast<std::uint64_t>(m >> 64);
    }

    std::uint64_t next_u64() {
        const std::uint64_t r = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return r;
    }

  private:
    __extension__ typedef unsigned __int128 u128;

    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::array<std::uint64_t, 4> s_;
};

}  // namespace Pig

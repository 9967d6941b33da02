// Baselines for the bare match engine: a bare loop of the game alone, and a lean model of a match
// that keeps what the match rules require and nothing else: every event to every participant in
// seat order through a virtual call, two distinct spin faces per roll, a ranking with names at the
// start and at the end, a first seat drawn by a freshly created generator each match, and the
// default opponent's policy (AiPigNew's) deciding inside the events. Both have their own copy of
// a small generator so that they stay the same baseline whatever the engine's generator is.
// The match (lean_match.cpp) and its players (lean_player.cpp) are in files of their own, as the
// engine and its participants are, so that the compiler cannot see through the events and leave
// out the calls to those a player ignores.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rules/contract.hpp"

namespace lean {

__extension__ typedef unsigned __int128 u128;

// xoshiro256**, seeded through splitmix64; bounded draws by multiply-shift with rejection.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) {
        for (auto& w : s_) {
            seed += 0x9e3779b97f4a7c15ULL;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            w = z ^ (z >> 31);
        }
    }
    std::uint64_t next() {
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
    // Uniform in [0, n), n >= 1.
    std::uint64_t below(std::uint64_t n) {
        u128 m = static_cast<u128>(next()) * n;
        auto low = static_cast<std::uint64_t>(m);
        if (low < n) {
            const std::uint64_t floor = (0 - n) % n;
            while (low < floor) {
                m = static_cast<u128>(next()) * n;
                low = static_cast<std::uint64_t>(m);
            }
        }
        return static_cast<std::uint64_t>(m >> 64);
    }
    // Uniform in [lo, hi].
    int next(int lo, int hi) {
        return lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo) + 1));
    }

  private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> s_{};
};

struct Counts {
    std::array<std::uint64_t, 2> wins{}, rolls{}, holds{};
    std::uint64_t first_mover_wins = 0;
};

// The bare loop: two AiPigNew policies, no events, no records.
void bare_loop(Rng& dice, Rng& seeds, std::uint64_t matches, Counts& c);

// ---- the lean model

class Match;

class Participant {
  public:
    virtual ~Participant() = default;
    virtual void admitted(Match& m, std::uint8_t seat) = 0;
    virtual void players(const Pig::Classifica& ranking, std::uint8_t seat) = 0;
    virtual void die(std::uint8_t v, std::uint8_t seat) = 0;
    virtual void hand(std::uint8_t v, std::uint8_t seat) = 0;
    virtual void total(std::uint8_t v, std::uint8_t seat) = 0;
    virtual void action(Pig::Azione a, std::uint8_t seat) = 0;
    virtual void faces(const std::array<std::uint8_t, 2>& f, std::uint8_t seat) = 0;
    virtual void turn(std::uint8_t seat, bool start) = 0;
    virtual void lead() = 0;
    virtual void result(Stato_Vittoria v, const Pig::Classifica& ranking) = 0;
};

class Match {
  public:
    Match(Rng& dice, std::uint64_t first_seat_seed, std::array<Participant*, 2> who,
          const std::array<std::string, 2>& names);
    void start();
    void roll(std::uint8_t seat);
    void hold(std::uint8_t seat);

    bool over() const { return over_; }
    std::uint8_t first_seat() const { return first_seat_; }
    std::uint8_t winner() const { return winner_; }
    std::uint8_t top() const { return totals_[0] > totals_[1] ? totals_[0] : totals_[1]; }

  private:
    bool on_move(std::uint8_t seat) const { return !over_ && may_act_ && seat == seat_; }
    void start_turn(std::uint8_t seat);
    Pig::Classifica ranking() const;

    Rng& dice_;
    std::uint64_t first_seat_seed_;
    std::array<Participant*, 2> who_;
    const std::array<std::string, 2>& names_;
    std::array<std::uint8_t, 2> totals_{};
    std::uint8_t hand_ = 0;
    std::uint8_t seat_ = 0;
    std::uint8_t first_seat_ = 0;
    std::uint8_t winner_ = 0;
    int leader_ = -1;
    bool may_act_ = false;
    bool over_ = false;
};

// AiPigNew's policy, deciding inside the events, with the tally pig-sim keeps.
std::unique_ptr<Participant> make_player(Rng& dice, Counts& counts);

// False if a match did not end.
bool lean_matches(Rng& dice, Rng& seeds, std::uint64_t matches, Counts& c);

}  // namespace lean

// The optimal policy: the time to solve Pig to 100, a lookup against a plain read of a table of
// the same size as the baseline, and the shares its player reaches in pig-sim's bare matches,
// shown beside the figures they should reach (optimal self-play: the first mover wins 0.5306;
// Expert against AiPigNew with a random first mover: 0.5702).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ai/optimal_policy.hpp"
#include "log/log.hpp"
#include "sim.hpp"

namespace {

void BM_SolvePigTo100(benchmark::State& state) {
    for (auto _ : state) {
        const Pig::OptimalPolicy p = Pig::OptimalPolicy::solve(100);
        benchmark::DoNotOptimize(p.win_chance(0, 0, 0));
    }
}
BENCHMARK(BM_SolvePigTo100)->Unit(benchmark::kMillisecond);

struct State3 {
    int mine, theirs, turn;
};

// The same random states for the lookup and its baseline.
const std::vector<State3>& states() {
    static const std::vector<State3> s = [] {
        std::mt19937 g(7);
        std::vector<State3> out(4096);
        for (auto& x : out) {
            x.mine = static_cast<int>(g() % 100);
            x.theirs = static_cast<int>(g() % 100);
            x.turn = static_cast<int>(g() % static_cast<unsigned>(100 - x.mine));
        }
        return out;
    }();
    return s;
}

void BM_LookupShouldRoll(benchmark::State& state) {
    const Pig::OptimalPolicy& p = Pig::OptimalPolicy::standard();
    const auto& s = states();
    std::size_t i = 0;
    for (auto _ : state) {
        const State3& x = s[i++ & (s.size() - 1)];
        benchmark::DoNotOptimize(p.should_roll(x.mine, x.theirs, x.turn));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupShouldRoll);

// Baseline: one byte read from a full 100x100x100 table at the same states.
void BM_LookupPlainTable(benchmark::State& state) {
    static const std::vector<std::uint8_t> table(100 * 100 * 100, 1);
    const auto& s = states();
    std::size_t i = 0;
    for (auto _ : state) {
        const State3& x = s[i++ & (s.size() - 1)];
        benchmark::DoNotOptimize(
            table[static_cast<std::size_t>((x.mine * 100 + x.theirs) * 100 + x.turn)]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupPlainTable);

constexpr std::uint64_t kMatches = 2000;

// Counters: the measured share and the figure it should reach, side by side.
void shares(benchmark::State& state, pig::sim::PlayerKind a, pig::sim::PlayerKind b,
            bool first_mover, double figure) {
    pig::log::log_quiet();
    Pig::OptimalPolicy::standard();  // solved before timing
    pig::sim::Config c;
    c.matches = kMatches;
    c.seed = 1;
    c.players = {a, b};
    c.frames = false;
    std::uint64_t won = 0, played = 0;
    for (auto _ : state) {
        const pig::sim::Summary s = pig::sim::run(c);
        won += first_mover ? s.first_mover_wins : s.wins[0];
        played += s.matches;
        c.seed = *c.seed + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(played));
    state.counters["share"] = static_cast<double>(won) / static_cast<double>(played);
    state.counters["figure"] = figure;
    state.counters["matches"] = static_cast<double>(played);
}

using K = pig::sim::PlayerKind;

void BM_ExpertSelfPlayFirstMover(benchmark::State& s) {
    shares(s, K::Expert, K::Expert, true, 0.5306);
}
void BM_ExpertAgainstAiPigNew(benchmark::State& s) {
    shares(s, K::Expert, K::AiPigNew, false, 0.5702);
}
BENCHMARK(BM_ExpertSelfPlayFirstMover)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExpertAgainstAiPigNew)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

// Matches per second of the bare match engine and of pig-sim's whole path through the frame
// loop, beside a bare loop of the game and a lean model of a match (lean_match.hpp) as baselines,
// and the cost of appending and running quick actions through an action list, against a
// plain loop of the same callbacks as the baseline.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "engine/engine.hpp"
#include "lean_match.hpp"
#include "log/log.hpp"
#include "screen_actions/animazione.hpp"
#include "sim.hpp"

namespace {

constexpr std::uint64_t kMatchesPerRun = 100;

void run_matches(benchmark::State& state, pig::sim::PlayerKind a, pig::sim::PlayerKind b,
                 bool frames) {
    pig::log::log_quiet();
    pig::sim::Config c;
    c.matches = kMatchesPerRun;
    c.seed = 1;
    c.players = {a, b};
    c.frames = frames;
    std::uint64_t rolls = 0, frames_stepped = 0;
    for (auto _ : state) {
        const pig::sim::Summary s = pig::sim::run(c);
        rolls += s.total_rolls();
        frames_stepped += s.frames_stepped;
        c.seed = *c.seed + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMatchesPerRun));
    state.counters["rolls/match"] =
        static_cast<double>(rolls) / static_cast<double>(state.iterations() * kMatchesPerRun);
    if (frames)
        state.counters["frames/match"] = static_cast<double>(frames_stepped) /
                                         static_cast<double>(state.iterations() * kMatchesPerRun);
}

using K = pig::sim::PlayerKind;

void BM_BareMatch_AiPigNew(benchmark::State& s) {
    run_matches(s, K::AiPigNew, K::AiPigNew, false);
}
void BM_BareMatch_AiPig(benchmark::State& s) {
    run_matches(s, K::AiPig, K::AiPig, false);
}
void BM_FrameLoopMatch_AiPigNew(benchmark::State& s) {
    run_matches(s, K::AiPigNew, K::AiPigNew, true);
}
void BM_FrameLoopMatch_AiPig(benchmark::State& s) {
    run_matches(s, K::AiPig, K::AiPig, true);
}
BENCHMARK(BM_BareMatch_AiPigNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMatch_AiPig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLoopMatch_AiPigNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLoopMatch_AiPig)->Unit(benchmark::kMillisecond);

// ---- the bare path against its baselines, AiPigNew against AiPigNew

void count_matches(benchmark::State& state, const lean::Counts& c) {
    const auto n = static_cast<double>(state.iterations() * kMatchesPerRun);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMatchesPerRun));
    state.counters["rolls/match"] = static_cast<double>(c.rolls[0] + c.rolls[1]) / n;
    state.counters["seat0_wins"] = static_cast<double>(c.wins[0]) / n;
}

void BM_BareCLoop(benchmark::State& state) {
    lean::Rng dice(1), seeds(2);
    lean::Counts c;
    for (auto _ : state) lean::bare_loop(dice, seeds, kMatchesPerRun, c);
    count_matches(state, c);
}
BENCHMARK(BM_BareCLoop)->Unit(benchmark::kMicrosecond);

void BM_LeanMatch(benchmark::State& state) {
    lean::Rng dice(1), seeds(2);
    lean::Counts c;
    for (auto _ : state)
        if (!lean::lean_matches(dice, seeds, kMatchesPerRun, c)) state.SkipWithError("no end");
    count_matches(state, c);
}
BENCHMARK(BM_LeanMatch)->Unit(benchmark::kMicrosecond);

// The three in interleaved rounds of kMatchesPerRun matches each, so that a change in the
// machine's load falls on all of them; the counters are the ratios of their times.
void BM_BareAgainstLean(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    pig::log::log_quiet();
    lean::Rng dice(1), seeds(2);
    lean::Counts c;
    pig::sim::Config config;
    config.matches = kMatchesPerRun;
    config.seed = 1;
    config.frames = false;
    Clock::duration t_loop{}, t_lean{}, t_bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        lean::bare_loop(dice, seeds, kMatchesPerRun, c);
        const auto t1 = Clock::now();
        if (!lean::lean_matches(dice, seeds, kMatchesPerRun, c)) state.SkipWithError("no end");
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(pig::sim::run(config));
        const auto t3 = Clock::now();
        config.seed = *config.seed + 1;
        t_loop += t1 - t0;
        t_lean += t2 - t1;
        t_bare += t3 - t2;
    }
    const auto lean_s = std::chrono::duration<double>(t_lean).count();
    state.counters["loop_vs_lean"] = std::chrono::duration<double>(t_loop).count() / lean_s;
    state.counters["bare_vs_lean"] = std::chrono::duration<double>(t_bare).count() / lean_s;
    const auto n = static_cast<double>(state.iterations() * kMatchesPerRun);
    state.counters["lean_matches/s"] = n / lean_s;
    state.counters["bare_matches/s"] = n / std::chrono::duration<double>(t_bare).count();
}
BENCHMARK(BM_BareAgainstLean)->Unit(benchmark::kMicrosecond);

constexpr int kActions = 100'000;

// Appending quick actions to a list, then running them: one ends per frame. 100,000 is the
// figure asked for; the smaller count shows how the cost grows with the length of the list.
void BM_ActionList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool run = state.range(1) != 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        pig::engine::Engine e;
        auto& obj = e.create_object("VariabiliGlobali");
        auto& list = obj.add<ElencoAnimazioni>();
        for (int i = 0; i < count; ++i)
            list.crea_animazione<AzionePersonalizzata>(obj).Set([&calls] { ++calls; });
        if (run) {
            while (!list.animazioni_da_fare.empty() || !list.azioni_in_movimento.empty())
                e.step(1.0f / 60.0f);
        }
        e.clear();
    }
    state.SetItemsProcessed(state.iterations() * count);
    if (run && calls != state.iterations() * count) state.SkipWithError("actions lost");
}
BENCHMARK(BM_ActionList)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Args({kActions, 0})
    ->Args({kActions, 1})
    ->ArgNames({"actions", "run"})
    ->Unit(benchmark::kMillisecond);

// Baseline: the same callbacks in a vector, called in a loop.
void BM_PlainCallbacks_100k(benchmark::State& state) {
    std::int64_t calls = 0;
    for (auto _ : state) {
        std::vector<std::function<void()>> v;
        v.reserve(kActions);
        for (int i = 0; i < kActions; ++i) v.emplace_back([&calls] { ++calls; });
        for (auto& f : v) f();
        benchmark::DoNotOptimize(calls);
    }
    state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_PlainCallbacks_100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Matches per second of the bare match engine and of pig-sim's whole path through the frame
// loop, and the cost of appending and running quick actions through an action list, against a
// plain loop of the same callbacks as the baseline.

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "engine/engine.hpp"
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

// The cost of one stored-PIN check (PBKDF2-SHA256 over a 6-digit PIN and a 16-byte salt) at
// several iteration counts, to choose pin_hash_iterations: a sign-in can afford tens of
// milliseconds, while every guess at a stolen digest costs the same. The counter `per_second`
// is the digests one core makes per second, so 900000 / per_second is the time in seconds one
// core needs to try every 6-digit PIN against one stolen digest. `vs_default` is the time
// against the server's default count, measured in the same process.
#include <benchmark/benchmark.h>

#include <chrono>

#include "server/accounts.hpp"
#include "server/config.hpp"

namespace {

using pig::server::make_pin_record;
using pig::server::pin_matches;

double seconds_per_check(std::int32_t iterations, int rounds) {
    const auto record = make_pin_record(123456, iterations);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(pin_matches(record, 123456));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_PinCheck(benchmark::State& state) {
    const auto iterations = static_cast<std::int32_t>(state.range(0));
    const auto record = make_pin_record(123456, iterations);
    for (auto _ : state) benchmark::DoNotOptimize(pin_matches(record, 654321));
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["vs_default"] =
        seconds_per_check(iterations, 3) / seconds_per_check(pig::server::kDefaultPinIterations, 3);
}
BENCHMARK(BM_PinCheck)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(300000)
    ->Arg(600000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

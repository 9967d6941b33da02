#!/usr/bin/env bash
# Builds the net payload fuzzer with clang (libFuzzer, address and UB sanitizers) into build/fuzz
# and runs it for N seconds (default 60) over a scratch copy of the corpus. Exit status is the
# fuzzer's: non-zero on a crash, whose input libFuzzer writes as crash-* in build/fuzz/net-run.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DPIG_BUILD_FUZZ=ON -DPIG_BUILD_TESTS=OFF -DPIG_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_net_payload -j4
run="$build/net-run"
rm -rf "$run" && mkdir -p "$run/corpus"
cp "$root"/fuzz/net/corpus/* "$run/corpus/"
cd "$run"
"$build/fuzz/net/fuzz_net_payload" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$run/corpus"

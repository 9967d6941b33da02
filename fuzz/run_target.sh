#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time; each fuzz/*/run.sh calls it.
#   run_target.sh FOLDER TARGET SECONDS [libFuzzer options...]
# Configures and builds the target with the fuzz preset (clang, coverage, address and UB
# sanitizers) and fuzzes for SECONDS over fuzz/FOLDER/corpus, new inputs going to a scratch
# folder. Then the corpus is minimised with -merge=1: the hand-made seeds (named files) always
# stay, and of the found inputs (named by their SHA-1) and the new ones only those that reach
# an edge nothing smaller reaches, so the corpus grows with coverage and stays small. On a crash
# the exit status is non-zero and the crashing input is printed (path, size, base64) after
# libFuzzer's report, and the corpus is left as it was.
set -euo pipefail
folder="$1" target="$2" seconds="$3"
shift 3
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
corpus="$root/fuzz/$folder/corpus"
scratch="$build/fuzz-runs/$folder"

(cd "$root" && cmake --preset fuzz >/dev/null &&
  cmake --build --preset fuzz --target "$target" -j "${JOBS:-4}")
binary="$build/fuzz/$folder/$target"

rm -rf "$scratch"
mkdir -p "$scratch/new" "$scratch/artifacts"
count() { find "$1" -type f | wc -l; }
bytes() { find "$1" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
before_files=$(count "$corpus") before_bytes=$(bytes "$corpus")

options=(-timeout=10 -rss_limit_mb=2048 "$@")
# The first folder receives the new inputs; the checked-in corpus is only read. The log keeps
# every line; the console leaves out the progress lines.
set +e
(cd "$scratch" && "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$scratch/artifacts/" "$scratch/new" "$corpus") 2>&1 |
  tee "$scratch/fuzz.log" | grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)'
status=${PIPESTATUS[0]}
set -e

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/fuzz.log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$scratch/fuzz.log")
if [ "$status" -ne 0 ]; then
  echo "$target: FAILED (status $status) after ${runs:-?} runs" >&2
  for input in "$scratch"/artifacts/*; do
    [ -f "$input" ] || continue
    echo "$target: failing input $input ($(stat -c %s "$input") bytes), base64:" >&2
    base64 -w 76 "$input" >&2
    echo "$target: replay it with: $binary $input" >&2
  done
  exit "$status"
fi

# Edges only (no hit counts) for the choice, or the corpus would keep one input per count.
merged="$scratch/merged"
mkdir -p "$merged"
find "$corpus" -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$merged/" \;
(cd "$scratch" && "$binary" "${options[@]}" -merge=1 -use_counters=0 \
  -merge_control_file="$scratch/merge.ctl" "$merged" "$corpus" "$scratch/new") \
  >"$scratch/merge.log" 2>&1 ||
  { cat "$scratch/merge.log" >&2; echo "$target: merge failed" >&2; exit 1; }
find "$corpus" -type f -delete
cp "$merged"/* "$corpus/"
echo "$target: $runs runs, $rate exec/s in ${seconds}s; corpus $before_files files" \
  "($before_bytes bytes) -> $(count "$corpus") files ($(bytes "$corpus") bytes)"

#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. PRESET picks the build (default: ci, a release
# build with warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${PRESET:-ci}"
bash scripts/setup.sh
log="build/configure-$preset.log"
mkdir -p build
cmake --preset "$preset" 2>&1 | tee "$log"
if grep -q "test skipped" "$log"; then
  echo "test.sh: some tests were skipped at configure time (missing sources)" >&2
  exit 1
fi
cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}"
ctest --preset "$preset" -j "${JOBS:-$(nproc)}"

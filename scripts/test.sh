#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. PRESET picks the build (default: ci, a release
# build with warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${PRESET:-ci}"
bash scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}"
ctest --preset "$preset" -j "${JOBS:-$(nproc)}"

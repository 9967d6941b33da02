#!/usr/bin/env bash
# Sets up what playing needs, builds the game alone (the `play` preset: no tests, benchmarks or
# other programs) and starts it. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
cmake --preset play >/dev/null
cmake --build --preset play -j "${JOBS:-$(nproc)}"
exec build/play/src/frontends/pig "$@"

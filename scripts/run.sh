#!/usr/bin/env bash
# Sets up, builds and starts the game. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}"
if [ -x build/release/src/frontends/pig ]; then
  exec build/release/src/frontends/pig "$@"
fi
exec build/release/tools/pig-sim/pig-sim --matches 1000 "$@"

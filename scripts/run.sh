#!/usr/bin/env bash
# Sets up what playing needs, builds the game alone (the `play` preset: no tests, benchmarks or
# other programs) and starts it: in a window where there is a display (DISPLAY or
# WAYLAND_DISPLAY set) and PIG_TERMINAL is not set, in the terminal otherwise. Arguments go to
# the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
cmake --preset play >/dev/null
cmake --build --preset play -j "${JOBS:-$(nproc)}"
if [[ -z ${PIG_TERMINAL+set} && ( -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ) ]]; then
  exec build/play/src/frontends/gui/pig-gui "$@"
fi
exec build/play/src/frontends/pig "$@"

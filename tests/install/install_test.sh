#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds and runs a consumer with find_package(pig).
set -euo pipefail
build_dir="$1"
source_dir="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
# What only the loadable modules define must not reach users as headers: they would not link.
if [ -e "$scratch/prefix/include/pig/services/modules" ] ||
  grep -rqE "class (CurlHttpClient|MqttPush)\b" "$scratch/prefix/include"; then
  echo "installed headers declare what only the modules define" >&2
  exit 1
fi
cmake -S "$source_dir/tests/install/consumer" -B "$scratch/build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/c"
echo "installed package builds and runs"

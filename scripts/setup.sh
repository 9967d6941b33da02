#!/usr/bin/env bash
# Installs the Debian packages one use of the checkout needs. Idempotent.
#   setup.sh [play|test|fuzz|all]...   (default: all, what CI needs)
#     play  build and run the game and the tools
#     test  play, plus the tests and benchmarks and the programs they start
#     fuzz  play, plus clang and its libFuzzer runtime
# Without root it uses sudo; without sudo it prints the command to run as root and fails.
set -euo pipefail

play=(
  build-essential g++ cmake ninja-build pkg-config
  libasio-dev libssl-dev libicu-dev libsqlite3-dev libspdlog-dev libfmt-dev libcli11-dev
  nlohmann-json3-dev libncurses-dev libcurl4-openssl-dev libmosquitto-dev libnats-dev libnotify-dev
  libpqxx-dev libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev fonts-dejavu-core
)
test=(libgtest-dev libgmock-dev libbenchmark-dev mosquitto nats-server postgresql tmux sqlite3 lintian
  xvfb xauth openssl)
fuzz=(clang libclang-rt-14-dev)

uses=("$@")
[ ${#uses[@]} -gt 0 ] || uses=(all)
packages=("${play[@]}")
for use in "${uses[@]}"; do
  case "$use" in
    play) ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    all) packages+=("${test[@]}" "${fuzz[@]}") ;;
    *)
      echo "setup: unknown use '$use' (expected play, test, fuzz or all)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  case " ${missing[*]-} " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: these packages are missing: ${missing[*]}" >&2
    echo "setup: there is no sudo here; as root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" "${install[@]}"

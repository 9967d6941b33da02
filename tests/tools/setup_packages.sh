#!/usr/bin/env bash
# scripts/setup.sh for each use, as a normal user on a machine where nothing is installed: the
# packages it asks for, and with no sudo the command for root instead of an install. dpkg-query,
# id, apt-get and sudo are stand-ins on PATH that record how they were called.
#   setup_packages.sh SOURCE_DIR
set -uo pipefail
setup="${1:?source dir}/scripts/setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir -p "$bin"
ln -s "$(command -v grep)" "$bin/grep"
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
# Installed when named in $INSTALLED.
[[ " ${INSTALLED:-} " == *" ${!#} "* ]] && printf 'install ok installed'
EOF
cat >"$bin/id" <<'EOF'
#!/bin/bash
echo 1000
EOF
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
EOF
cat >"$bin/sudo-present" <<'EOF'
#!/bin/bash
echo "sudo $1" >>"$CALLS"
exec "$@"
EOF
chmod +x "$bin"/*

failures=0
# row NAME STATUS WITH_SUDO INSTALLED WANT_SAID NOT_SAID WANT_CALLED USES...
#   WANT_SAID / NOT_SAID: packages that must / must not be named (on stderr and in any call);
#   WANT_CALLED: a text the recorded calls must hold ("" for no call at all).
row() {
  local name=$1 want_status=$2 with_sudo=$3 installed=$4 want=$5 not=$6 called=$7
  shift 7
  rm -f "$bin/sudo" "$work/calls"
  ((with_sudo)) && ln -s "$bin/sudo-present" "$bin/sudo"
  PATH="$bin" INSTALLED="$installed" CALLS="$work/calls" /bin/bash "$setup" "$@" \
    >"$work/out" 2>"$work/err"
  local status=$? ok=1 said
  said="$(cat "$work/err" "$work/calls" 2>/dev/null | tr "\n" " ")"
  [[ $status -eq $want_status ]] || ok=0
  for p in $want; do [[ " $said " == *" $p "* ]] || ok=0; done
  for p in $not; do [[ " $said " != *" $p "* ]] || ok=0; done
  if [[ -z $called ]]; then [[ ! -e $work/calls ]] || ok=0
  else grep -qF -- "$called" "$work/calls" 2>/dev/null || ok=0; fi
  if ((ok)); then
    echo "ok   $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name: status $status (want $want_status)"
    echo "  stderr: $(<"$work/err")"
    echo "  calls: $(cat "$work/calls" 2>/dev/null)"
  fi
}

root_cmd="apt-get update && apt-get install -y --no-install-recommends"
# name             status sudo installed want-named                   not-named                          call
row play_no_sudo     1 0 ""          "libncurses-dev cmake"          "libgtest-dev clang mosquitto nats-server tmux" "" play
row test_no_sudo     1 0 ""          "libncurses-dev libgtest-dev tmux mosquitto nats-server" "clang"             "" test
row fuzz_no_sudo     1 0 ""          "clang libclang-rt-14-dev cmake" "libgtest-dev tmux"               "" fuzz
row all_by_default   1 0 ""          "libncurses-dev libgtest-dev clang" ""                             ""
row play_and_fuzz    1 0 ""          "clang libncurses-dev"          "libgtest-dev"                     "" play fuzz
row only_the_missing 1 0 "cmake libncurses-dev" "ninja-build"        "cmake libncurses-dev"             "" play
row nothing_missing  0 0 "build-essential g++ cmake ninja-build pkg-config libasio-dev libssl-dev libicu-dev libsqlite3-dev libspdlog-dev libfmt-dev libcli11-dev nlohmann-json3-dev libncurses-dev libcurl4-openssl-dev libmosquitto-dev libnats-dev libnotify-dev libpqxx-dev libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev fonts-dejavu-core" \
                             ""                              "libgtest-dev"                     "" play
row with_sudo        0 1 ""          "libncurses-dev"                "libgtest-dev"                     "sudo apt-get" play
row unknown_use      2 0 ""          ""                              ""                                 "" bogus

# Without sudo the one command for root is printed whole.
PATH="$bin" INSTALLED="" CALLS="$work/calls" /bin/bash "$setup" play 2>"$work/err" >/dev/null
if ! grep -qF -- "$root_cmd" "$work/err"; then
  failures=$((failures + 1))
  echo "FAIL no command for root: $(<"$work/err")"
fi

if ((failures)); then
  echo "setup_packages: $failures row(s) failed" >&2
  exit 1
fi

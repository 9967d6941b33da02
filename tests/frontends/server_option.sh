#!/usr/bin/env bash
# pig --server HOST:PORT takes the place of the assets' game server; a bad value is a usage
# error (status 2) that names the option.
#
#   server_option.sh PIG_BINARY ASSETS_DIR
#
# pig has no terminal here, so it stops right after start-up (status 1), once it has logged the
# server it would use.
set -uo pipefail

pig=${1:?pig binary}
assets=${2:?assets folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

n=0
# uses VALUE EXPECTED: with --server VALUE (none: without), the log names EXPECTED.
uses() {
    n=$((n + 1))
    local data="$work/$n"
    mkdir -p "$data"
    local args=()
    [[ -n $1 ]] && args=(--server "$1")
    TERM=dumb timeout 60 "$pig" --assets "$assets" --data "$data" "${args[@]}" </dev/null >/dev/null 2>&1
    grep -qF "game server $2" "$data/pig.log" || {
        cat "$data/pig.log"
        fail "--server '$1' does not use $2"
    }
}

uses "" "127.0.0.1:4700"
uses "192.0.2.7:4800" "192.0.2.7:4800"
uses "pig.example:1" "pig.example:1"
uses "[::1]:65535" "::1:65535"

for bad in "nothing" "host:" ":4700" "host:0" "host:65536" "host:47x0" "::1:4700" "[::1]" \
    "[]:4700" "host:-1"; do
    out=$(TERM=dumb timeout 60 "$pig" --assets "$assets" --data "$work/bad" --server "$bad" \
        </dev/null 2>&1 >/dev/null)
    status=$?
    [[ $status -eq 2 ]] || fail "--server '$bad' ended with $status, not 2"
    grep -q -- "--server" <<<"$out" || fail "the usage error for '$bad' does not name --server: $out"
done
echo "ok"

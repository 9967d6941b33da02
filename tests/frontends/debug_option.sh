#!/usr/bin/env bash
# pig --debug writes debug lines to pig.log; without it the log has none.
#
#   debug_option.sh PIG_BINARY ASSETS_DIR
#
# pig has no terminal here, so it stops right after start-up (status 1), which is all this needs.
set -uo pipefail

pig=${1:?pig binary}
assets=${2:?assets folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    for f in "$work"/*/pig.log; do echo "---- $f"; cat "$f"; done
    exit 1
}

# run NAME [OPTION...]: pig with its own data folder.
run() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    TERM=dumb timeout 60 "$pig" --assets "$assets" --data "$work/$name" "$@" </dev/null >/dev/null 2>&1
    local status=$?
    [[ $status -ne 124 ]] || fail "pig $* did not stop"
}

run plain
run debug --debug
grep -q '\[info\] pig .* starting' "$work/plain/pig.log" || fail "no start line"
! grep -q '\[debug\]' "$work/plain/pig.log" || fail "a debug line without --debug"
grep -q '\[debug\] command line:.*--debug' "$work/debug/pig.log" || fail "no debug line with --debug"
echo "ok"

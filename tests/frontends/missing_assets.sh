#!/usr/bin/env bash
# pig names each resource missing from its assets folder once on standard error.
#
#   missing_assets.sh PIG_BINARY ASSETS_DIR
#
# pig has no terminal here, so it stops right after start-up (status 1); the resources are
# named before the terminal is taken, so that is all this needs.
set -uo pipefail

pig=${1:?pig binary}
assets=${2:?assets folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    for f in "$work"/*.err; do echo "---- $f"; cat "$f"; done
    exit 1
}

# run NAME ASSETS: pig with its own data folder; standard error in NAME.err.
run() {
    mkdir -p "$work/data-$1"
    TERM=xterm timeout 60 "$pig" --assets "$2" --data "$work/data-$1" </dev/null >/dev/null \
        2>"$work/$1.err"
    [[ $? -ne 124 ]] || fail "pig did not stop"
}

cp -r "$assets" "$work/partial"
rm "$work/partial/Lingue/Azioni_ENGLISH.txt" "$work/partial/Suoni/din.clip"
mkdir "$work/empty"

run whole "$assets"
run partial "$work/partial"
run empty "$work/empty"

! grep -q 'is missing' "$work/whole.err" || fail "the shipped assets are whole"
for r in Lingue/Azioni_ENGLISH Suoni/din; do
    [[ $(grep -c "^pig: resource $r is missing$" "$work/partial.err") == 1 ]] ||
        fail "$r is not named exactly once"
done
[[ $(grep -c 'is missing' "$work/partial.err") == 2 ]] || fail "more than what is missing is named"
grep -q '^pig: resource Lingue/Menu_ENGLISH is missing$' "$work/empty.err" ||
    fail "an empty folder does not name the texts"
grep -q '^pig: resource Terminale/terminale is missing$' "$work/empty.err" ||
    fail "an empty folder does not name the key table"
echo "ok"

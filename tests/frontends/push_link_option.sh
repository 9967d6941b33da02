#!/usr/bin/env bash
# pig --push takes a broker address (a bad one is a usage error, status 2), and `pig URL` hands
# the link to the game already running for the user, through its socket, and ends with 0.
#
#   push_link_option.sh PIG_BINARY ASSETS_DIR
set -uo pipefail

pig=${1:?pig binary}
assets=${2:?assets folder}
work=$(mktemp -d)
listener=
trap '[[ -n $listener ]] && kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

for bad in "127.0.0.1:1883" "mqtt://host:0" "mqtt://" "http://host:1"; do
    TERM=dumb timeout 60 "$pig" --assets "$assets" --data "$work/d" --push "$bad" </dev/null \
        >/dev/null 2>"$work/err"
    status=$?
    [[ $status == 2 ]] || fail "--push '$bad' ended with $status, not 2"
    grep -q -- "--push" "$work/err" || fail "--push '$bad': the error does not name the option"
done

mkdir -p "$work/d1"
TERM=dumb timeout 60 "$pig" --assets "$assets" --data "$work/d1" --push "mqtt://192.0.2.9:1999" \
    </dev/null >/dev/null 2>&1
grep -qF "push broker 192.0.2.9:1999" "$work/d1/pig.log" || fail "--push is not the broker used"

# A running game, as far as the socket goes: it takes one line and answers "ok".
command -v python3 >/dev/null || exit 77
run="$work/run"
mkdir -m 700 "$run"
python3 - "$run/pig-link.sock" "$work/got" <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1]); s.listen(1)
open(sys.argv[2] + ".ready", "w").close()
c, _ = s.accept()
data = b""
while not data.endswith(b"\n"):
    chunk = c.recv(4096)
    if not chunk: break
    data += chunk
open(sys.argv[2], "wb").write(data)
c.sendall(b"ok\n")
PY
listener=$!
for _ in $(seq 600); do [[ -e $work/got.ready ]] && break; sleep 0.1; done
[[ -e $work/got.ready ]] || fail "the stand-in game did not start"
link='pig://friend?id_friend=12&link_Auth=34'
XDG_RUNTIME_DIR=$run TERM=dumb timeout 60 "$pig" --assets "$assets" --data "$work/d2" "$link" \
    </dev/null >/dev/null 2>&1
status=$?
[[ $status == 0 ]] || fail "pig URL with a game running ended with $status"
wait "$listener"
listener=
[[ $(cat "$work/got") == "$link" ]] || fail "the running game got '$(cat "$work/got")'"
echo ok

#!/usr/bin/env bash
# End to end under tmux: a quick-room notification, published to the topic every device
# follows, takes the game from its first screen to the multiplayer screen; a friend link opened
# with a second `pig URL` reaches the running game.
#
#   e2e_push.sh PIG_BINARY MQTT_PUBLISH ASSETS_DIR
#
# The broker is a mosquitto of the test's own on a free loopback port, stopped by its process id.
# Exit code 77 when tmux or mosquitto is missing.
set -uo pipefail

pig=${1:?pig binary}
publish=${2:?mqtt_publish binary}
assets=${3:?assets folder}
broker_bin=/usr/sbin/mosquitto
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }
[[ -x $broker_bin ]] || { echo "mosquitto missing: skipped"; exit 77; }

work=$(mktemp -d)
socket="pig-push-$$"
broker=
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1
    [[ -n $broker ]] && kill "$broker" 2>/dev/null && wait "$broker" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

data="$work/data"
fail() {
    echo "FAIL: $*"
    echo "---- screen"
    tm capture-pane -p -t pig 2>/dev/null
    echo "---- log"
    tail -n 30 "$data/pig.log" 2>/dev/null
    exit 1
}
screen() { tm capture-pane -p -t pig 2>/dev/null; }
wait_for() {
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        if eval "$2"; then return 0; fi
        sleep 0.2
    done
    return 1
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$work/mosquitto.conf"
"$broker_bin" -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
broker=$!

run="$work/run"
mkdir -m 700 "$run" "$data"
tm new-session -d -s pig -x 100 -y 30 \
    "env LANG=C.UTF-8 LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$run $pig --assets $assets --data $data --push mqtt://127.0.0.1:$port --debug"
# A first start asks the age once.
wait_for 120 'screen | grep -q "How old are you"' || fail "a first start did not ask the age"
tm send-keys -t pig -l 30
tm send-keys -t pig Enter
wait_for 120 'screen | grep -q "Single player"' || fail "the first screen did not show"
wait_for 120 'grep -q "push broker 127.0.0.1:$port connected" "$data/pig.log"' ||
    fail "the game did not reach the broker"
# The topic's subscription may still be on its way: publish until the screen changes.
wait_for 120 '"$publish" "$port" pig/all "{\"sender\":\"gioco_base\",\"gioco_base_cmd\":\"partita_disponibile\"}" >/dev/null 2>&1; sleep 1; screen | grep -q "Quick rooms"' ||
    fail "the quick-room notification did not open the multiplayer screen"

link='pig://friend?id_friend=12&link_Auth=34'
XDG_RUNTIME_DIR=$run timeout 60 "$pig" --assets "$assets" --data "$work/second" "$link" \
    </dev/null >/dev/null 2>&1
status=$?
[[ $status == 0 ]] || fail "the second pig ended with $status instead of handing the link over"
echo ok

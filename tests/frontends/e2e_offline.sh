#!/usr/bin/env bash
# End to end under tmux: the terminal game as a person plays it.
#
#   e2e_offline.sh PIG_BINARY ASSETS_DIR
#
# 1. An empty data folder: open the single-player match from the menu, play a whole match with
#    r, h and space, read the outcome on the result board, tap, and see a new match begin.
# 2. A first start with a German locale shows German texts and stores "GERMAN".
#
# Every wait is bounded; the tmux server (its own socket) is killed on exit. Exit code 77 when
# tmux or sqlite3 is missing (CTest counts it as skipped).
set -uo pipefail

pig=${1:?pig binary}
assets=${2:?assets folder}
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing: skipped"; exit 77; }

# One tmux server (own socket) per start, so that a server shutting down never meets the next.
socket=""
sockets=()
work=$(mktemp -d)
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    for s in "${sockets[@]}"; do tmux -L "$s" -f /dev/null kill-server >/dev/null 2>&1; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "---- screen"
    tm capture-pane -p -t pig 2>/dev/null
    echo "---- log"
    tail -n 30 "$data/pig.log" 2>/dev/null
    exit 1
}

screen() { tm capture-pane -p -t pig 2>/dev/null; }

# wait_for SECONDS REGEX: until the screen shows the text.
wait_for() {
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        if screen | grep -Eq -- "$2"; then return 0; fi
        sleep 0.2
    done
    return 1
}

# start NAME LOCALE: pig in a new 100x30 session with an empty data folder.
start() {
    data="$work/$1"
    mkdir -p "$data"
    socket="pig-e2e-$$-$1"
    sockets+=("$socket")
    tm new-session -d -s pig -x 100 -y 30 \
        "env -u LC_ALL -u LC_MESSAGES LANG=$2 \
         '$pig' --assets '$assets' --data '$data' --speed ${3:-1}; echo pig-exited-\$?; sleep 30"
}

# ---- 1. a whole match, then the next one

start english C.UTF-8 8
wait_for 10 'Single player' || fail "the menu did not appear"
# The single-player match is preselected: Enter opens it.
tm send-keys -t pig Enter
wait_for 10 'Player +Turn +Total' || fail "the match screen did not open"
wait_for 20 '\*(You|Computer)' || fail "the contestants did not appear"

outcome='You won!|You lost\.|It.s a draw\.|You won: your opponent left'
rolls=0
deadline=$((SECONDS + 240))
board=""
while ((SECONDS < deadline)); do
    now=$(screen)
    if grep -Eq -- "$outcome" <<<"$now"; then
        board=$(grep -Eo -- "$outcome" <<<"$now" | head -n 1)
        break
    fi
    if grep -q 'Your turn!' <<<"$now"; then
        # The banner waits for a tap; nothing else waits for one during the turn.
        tm send-keys -t pig Space
        rolls=0
    elif grep -Eq '^ *\*You ' <<<"$now"; then
        # Our turn: a few rolls, then hold. Presses while the buttons are locked do nothing.
        if ((rolls < 3)); then
            tm send-keys -t pig r
            rolls=$((rolls + 1))
        else
            tm send-keys -t pig h
            rolls=0
        fi
    fi
    sleep 0.4
done
[ -n "$board" ] || fail "no outcome on the result board within the time allowed"
echo "outcome on the board: $board"
grep -q 'Match over' <<<"$now" || fail "the last-action line does not say the match is over"

# A tap hides the board; an advert may follow (closed with a tap); then a new match begins.
tm send-keys -t pig Space
wait_for 15 'A new match begins|Advertisement' || fail "nothing followed the tap on the board"
if screen | grep -q 'Advertisement'; then
    tm send-keys -t pig Space
fi
wait_for 20 'A new match begins' || fail "no new match began"
wait_for 20 '^ *\*?(You|Computer) +0 +0' || fail "the new match's panels do not start from 0"
screen | grep -Eq -- "$outcome" && fail "the result board is still shown"

# q goes back to the menu, q again quits.
tm send-keys -t pig q
wait_for 10 'Single player' || fail "q did not go back to the menu"
tm send-keys -t pig q
wait_for 10 'pig-exited-0' || fail "pig did not quit cleanly from the menu"

# ---- 2. first start on a German device

start german de_DE.UTF-8
wait_for 10 'Einzelspieler' || fail "the menu is not in German"
screen | grep -q 'Beenden' || fail "the quit entry is not in German"
stored=$(sqlite3 "$data/settings.sqlite" "select text_value from settings where key = 'lingua'")
[ "$stored" = "GERMAN" ] || fail "the stored language is '$stored', not GERMAN"
count=$(sqlite3 "$data/settings.sqlite" "select text_value from settings where key = 'numero_lingue'")
[ "$count" = "7" ] || fail "the stored language count is '$count', not 7"
tm send-keys -t pig q

echo "e2e offline: 1 passed, 0 failed"
exit 0

#!/usr/bin/env bash
# End to end under tmux: the terminal game as a person plays it.
#
#   e2e_offline.sh PIG_BINARY ASSETS_DIR
#
# 1. An empty data folder: the age screen refuses letters and takes a number, a mouse click opens the options, a small window asks to be enlarged,
#    then open the single-player match from the menu, play a whole match with r, h and space,
#    read the outcome on the result board, tap, and see a new match begin; q, q quits.
# 2. A first start with a German locale shows German texts and stores "GERMAN".
# 3. The bell on the player's turn rings only once it is switched on in the options.
#
# Every wait is for something on the screen, bounded generously (a loaded machine only makes the
# game slower); the tmux server (its own socket) is killed on exit. Exit code 77 when
# tmux or sqlite3 is missing (CTest counts it as skipped).
set -uo pipefail

pig=${1:?pig binary}
assets=${2:?assets folder}
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing: skipped"; exit 77; }

source "$(dirname "$0")/e2e_tmux.sh"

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

# click COL ROW: a press and a release of the left button, as a terminal reports them (X10).
click() {
    local x y
    x=$(printf "\\$(printf '%03o' $((33 + $1)))")
    y=$(printf "\\$(printf '%03o' $((33 + $2)))")
    tm send-keys -t pig -l $'\e[M '"$x$y"
    tm send-keys -t pig -l $'\e[M#'"$x$y"
}

# answer_age PROMPT: the age screen of a first start, answered with 30.
answer_age() {
    wait_for 30 "$1" || fail "the age screen did not appear"
    tm send-keys -t pig -l 30
    tm send-keys -t pig Enter
}

# ---- 1. a whole match, then the next one

start english C.UTF-8 8
wait_for 30 'How old are you\?' || fail "a first start did not ask the age"
tm send-keys -t pig -l abc
wait_for 30 'abc_' || fail "the age field did not take the letters"
# Refused: the field keeps the letters and the focus, so backspaces empty it.
tm send-keys -t pig Enter BSpace BSpace BSpace
wait_for 30 '^ +_ *$' || fail "the refused age did not leave the field focused for editing"
screen | grep -q 'Single player' && fail "letters were taken as an age"
answer_age 'How old are you\?'
wait_for 30 'Single player' || fail "the menu did not appear after the age"
age=$(sqlite3 "$data/settings.sqlite" "select int_value from settings where key = 'age'")
[ "$age" = "30" ] || fail "the stored age is '$age', not 30"

# The mouse presses the options entry (row 10, columns 5..39 at 100x30); q comes back.
click 10 10
wait_for 30 'Bell on your turn' || fail "a click on Options did not open the options"
tm send-keys -t pig q
wait_for 30 'Single player' || fail "q did not go back from the options"

# Below 80x24 the game asks for a larger window; back at 100x30 it draws the menu again.
tm resize-window -t pig -x 70 -y 20
wait_for 30 'Enlarge the window to at least 80×24 \(70×20\)' || fail "no request for a larger window"
tm resize-window -t pig -x 100 -y 30
wait_for 30 'Single player' || fail "the menu did not come back after the resize"
screen | grep -q 'Enlarge' && fail "the request for a larger window stayed on screen"
# The single-player match is preselected: Enter opens it.
tm send-keys -t pig Enter
wait_for 30 'Player +Turn +Total' || fail "the match screen did not open"
wait_for 60 '\*(You|Computer)' || fail "the contestants did not appear"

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
# The last-action line changes in the frame after the board appears.
wait_for 30 'Match over' || fail "the last-action line does not say the match is over"

# A tap hides the board; an advert may follow (closed with a tap); then a new match begins.
tm send-keys -t pig Space
wait_for 45 'A new match begins|Advertisement' || fail "nothing followed the tap on the board"
if screen | grep -q 'Advertisement'; then
    tm send-keys -t pig Space
fi
wait_for 60 'A new match begins' || fail "no new match began"
wait_for 60 '^ *\*?(You|Computer) +0 +0' || fail "the new match's panels do not start from 0"
screen | grep -Eq -- "$outcome" && fail "the result board is still shown"

# q asks before it leaves the match; No stays, Yes goes back to the menu; q there quits.
tm send-keys -t pig q
wait_for 30 'Abandon the match and go back to the menu\?' || fail "q did not ask before leaving the match"
tm send-keys -t pig Escape
wait_gone 30 'Abandon the match' || fail "Escape did not take the question away"
screen | grep -Eq 'Player +Turn +Total' || fail "No left the match"
tm send-keys -t pig q
wait_for 30 'Abandon the match' || fail "q did not ask again"
tm send-keys -t pig Enter
wait_for 30 'Single player' || fail "Yes did not go back to the menu"
tm send-keys -t pig q
wait_for 30 'pig-exited-0' || fail "pig did not quit cleanly from the menu"

# ---- 2. first start on a German device

start german de_DE.UTF-8
answer_age 'Wie alt bist du\?'
wait_for 30 'Einzelspieler' || fail "the menu is not in German"
screen | grep -q 'Beenden' || fail "the quit entry is not in German"
stored=$(sqlite3 "$data/settings.sqlite" "select text_value from settings where key = 'lingua'")
[ "$stored" = "GERMAN" ] || fail "the stored language is '$stored', not GERMAN"
count=$(sqlite3 "$data/settings.sqlite" "select text_value from settings where key = 'numero_lingue'")
[ "$count" = "7" ] || fail "the stored language count is '$count', not 7"
tm send-keys -t pig q

# ---- 3. the bell on the player's turn, switched on in the options

start bell C.UTF-8 8
answer_age 'How old are you\?'
wait_for 30 'Single player' || fail "the menu did not appear"
# The bell shows as the window's bell flag while another window is the current one.
tm set-option -g monitor-bell on
tm set-option -g bell-action any
tm new-window -d -t pig:1 "sleep 120"
tm select-window -t pig:1
bell_flag() { tm display-message -p -t pig:0 '#{window_bell_flag}'; }
screen() { tm capture-pane -p -t pig:0 2>/dev/null; }

# Off (the default): the banner comes without a bell.
tm send-keys -t pig:0 Enter
wait_for 120 'Your turn!' || fail "no banner of the player's turn"
sleep 0.5
[ "$(bell_flag)" = "0" ] || fail "the bell rang while switched off"
tm send-keys -t pig:0 q
wait_for 30 'Abandon the match' || fail "q did not ask before leaving the match"
tm send-keys -t pig:0 Enter
wait_for 30 'Single player' || fail "q did not go back to the menu"

# On: options, four entries down to the bell switch, Enter switches it.
tm send-keys -t pig:0 Down Enter
wait_for 30 'Bell on your turn' || fail "the options did not open"
tm send-keys -t pig:0 Down Down Down Down Enter
wait_for 30 'Bell on your turn +\[x\]' || fail "the bell switch did not switch on"
[ "$(sqlite3 "$data/settings.sqlite" "select int_value from settings where key = 'terminal_bell'")" = "1" ] ||
    fail "the bell switch was not stored"
tm send-keys -t pig:0 q
wait_for 30 'Single player' || fail "q did not go back to the menu"
tm send-keys -t pig:0 Enter
wait_for 120 'Your turn!' || fail "no banner of the player's turn"
deadline=$((SECONDS + 30))
while [ "$(bell_flag)" != "1" ] && ((SECONDS < deadline)); do sleep 0.2; done
[ "$(bell_flag)" = "1" ] || fail "no bell on the player's turn"

echo "e2e offline: 1 passed, 0 failed"
exit 0

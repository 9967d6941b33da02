#!/usr/bin/env bash
# The terminal itself under tmux: mouse clicks as terminals send them, terminals the game cannot
# drive, the ending signals, and a window too small to play in.
#
#   e2e_terminal.sh PIG_BINARY ASSETS_DIR PART
#
# mouse_x10, mouse_sgr  a click is a press and, 150 ms later, its release (X10 encoding under
#                       TERM=screen, SGR under TERM=xterm-256color): a click on "Single player"
#                       opens the match, clicks during the computer's turn never stop the screen
#                       from moving on (the computer plays its turn with no key pressed).
# dumb                  TERM=dumb (no cursor motion) is refused as an unknown terminal is.
# signals               Ctrl-C, Ctrl-\, SIGTERM and SIGHUP each end the game with 128 + the
#                       signal's number and leave a sane terminal (stty icanon echo, cursor shown,
#                       mouse reporting off, normal screen); the log of a SIGTERM'd run holds its
#                       start-up and stop lines, and a debug line reaches it while the game runs.
# small                 below 80x24 keys do nothing and the match waits, also the computer.
# settings              a data folder the player cannot write (0555, its file 0444) holding
#                       German: the game speaks German, says the settings will not be saved, and
#                       leaves folder and file as they were; a settings table of another shape is
#                       put aside with its data, the game starts afresh and says so.
#
# Every wait is for something on the screen, bounded generously; the tmux server (own socket) is
# killed on exit. Exit code 77 when tmux is missing (CTest counts it as skipped).
set -uo pipefail

pig=${1:?pig binary}
assets=${2:?assets folder}
part=${3:?part}
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }

source "$(dirname "$0")/e2e_tmux.sh"
data="$work/none"
fail_label=$part
as_player=""  # a command that runs pig as another user (the settings part, as root)

# start NAME TERM [PIG OPTIONS...]: pig in a new 100x30 session with an empty data folder. The
# shell around it reports pig's exit status and the terminal's modes once pig is gone; its own
# traps keep Ctrl-C and Ctrl-\ from ending it (pig gets the default actions back at exec).
start() {
    local name=$1 term=$2
    shift 2
    data="$work/$name"
    mkdir -p "$data"
    socket="pig-term-$$-$name"
    sockets+=("$socket")
    cat >"$work/$name.sh" <<EOF
trap ':' INT QUIT
TERM=$term $as_player '$pig' --assets '$assets' --data '$data' $*
echo "pig-exited-\$?"
echo "modes: \$(stty -a | tr '\\n' ' ')"
sleep 120
EOF
    tm new-session -d -s pig -x 100 -y 30 "env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 bash '$work/$name.sh'"
}

# The pid of pig: the one child of the pane's shell.
pig_pid() { pgrep -P "$(tm display-message -p -t pig '#{pane_pid}')"; }

# The age screen of a first start, answered with 30, then the menu.
to_menu() {
    wait_for 30 'How old are you\?' || fail "a first start did not ask the age"
    tm send-keys -t pig -l 30
    tm send-keys -t pig Enter
    wait_for 30 'Single player' || fail "the menu did not appear after the age"
}

# press_release COL ROW: the left button pressed, and released 150 ms later, as a person clicks;
# encoded as the terminal type asks (X10: ESC [ M b x y, SGR: ESC [ < b ; x ; y M/m).
mouse=x10
press_release() {
    local col=$1 row=$2
    if [ "$mouse" = sgr ]; then
        tm send-keys -t pig -l $'\e[<0;'"$((col + 1));$((row + 1))M"
        sleep 0.15
        tm send-keys -t pig -l $'\e[<0;'"$((col + 1));$((row + 1))m"
    else
        local x y
        x=$(printf "\\$(printf '%03o' $((33 + col)))")
        y=$(printf "\\$(printf '%03o' $((33 + row)))")
        tm send-keys -t pig -l $'\e[M '"$x$y"
        sleep 0.15
        tm send-keys -t pig -l $'\e[M#'"$x$y"
    fi
}

# The cell (COL ROW) where TEXT begins on the screen.
where() {
    screen | awk -v t="$1" 'i = index($0, t) { print i - 1, NR - 1; exit }'
}

# Until the player's turn, its banner tapped away (every turn of the player begins with it).
players_turn() {
    wait_for 240 'Your turn!' || fail "no banner of the player's turn"
    tm send-keys -t pig Space
    local deadline=$((SECONDS + 60))
    while ((SECONDS < deadline)); do
        if ! screen | grep -q 'Your turn!' && screen | grep -Eq '^ *\*You '; then return 0; fi
        sleep 0.2
    done
    fail "the banner of the player's turn did not go away"
}

# The panel line of a contestant: "Turn Total" of You or Computer.
panel() { screen | grep -Eo "^ *\*?$1 +[0-9]+ +[0-9]+" | head -n 1 | awk '{print $(NF-1), $NF}'; }

case "$part" in
mouse_x10 | mouse_sgr)
    mouse=${part#mouse_}
    if [ "$mouse" = sgr ]; then start "$part" xterm-256color --speed 2; else start "$part" screen --speed 2; fi
    to_menu
    read -r col row < <(where 'Single player')
    [ -n "$row" ] || fail "no 'Single player' entry on the menu"
    press_release "$col" "$row"
    wait_for 60 'Player +Turn +Total' || fail "a click on 'Single player' did not open the match"
    wait_for 60 '\*(You|Computer)' || fail "the match stopped drawing after the click"
    # Three computer turns, each with clicks on an empty cell while it plays: it must play on
    # and come back to the player's turn with no key pressed.
    turns=0
    deadline=$((SECONDS + 300))
    while ((turns < 3 && SECONDS < deadline)); do
        now=$(screen)
        if grep -q 'Your turn!' <<<"$now"; then
            # The banner waits for a tap: a click is one.
            press_release 1 28
            wait_for 30 '^ *\*You ' || fail "a click did not take the banner of the player's turn away"
            continue
        fi
        if grep -Eq '^ *\*You ' <<<"$now"; then
            tm send-keys -t pig h
            # On a loaded machine the computer's whole turn may pass between two looks.
            wait_for 30 '^ *\*Computer |Your turn!|You won!|You lost\.' ||
                fail "the hold did not pass the turn to the computer"
            screen | grep -Eq '^ *\*Computer ' || continue
            press_release 1 28
            press_release 1 28
            # A quick turn may be over before the clicks: the second then taps its banner away.
            wait_for 120 'Your turn!|You won!|You lost\.|^ *\*You ' ||
                fail "the computer's turn did not go on after clicks (blocked on input?)"
            turns=$((turns + 1))
            continue
        fi
        if grep -Eq 'You won!|You lost\.' <<<"$now"; then break; fi
        sleep 0.2
    done
    ((turns >= 1)) || fail "no computer turn was played"
    echo "computer turns played through clicks: $turns"
    ;;

dumb)
    # Same message, non-zero exit, for a terminal without cursor motion and an unknown one.
    for term in dumb no-such-terminal-type; do
        start "dumb-$term" "$term"
        wait_for 30 'pig-exited-' || fail "pig under TERM=$term did not exit"
        screen | grep -q 'pig-exited-0' && fail "TERM=$term exited 0"
        screen | grep -q "pig: cannot start the terminal screen (TERM=$term)" ||
            fail "no clear refusal of TERM=$term"
        tm kill-server
    done
    ;;

signals)
    # SIGNAL, how it is sent, the status expected.
    for row in "INT key:C-c 130" 'QUIT key:C-\ 131' "TERM kill 143" "HUP kill 129"; do
        read -r sig how status <<<"$row"
        if [ "$sig" = TERM ]; then start "sig-$sig" screen --debug; else start "sig-$sig" screen; fi
        to_menu
        if [ "$sig" = TERM ]; then
            # A debug line is not flushed line by line: it reaches the file within the interval.
            deadline=$((SECONDS + 60))
            until grep -q 'command line:' "$data/pig.log" 2>/dev/null || ((SECONDS > deadline)); do
                sleep 0.2
            done
            grep -q 'command line:' "$data/pig.log" ||
                fail "the debug line did not reach the log while pig ran"
        fi
        pid=$(pig_pid)
        [ -n "$pid" ] || fail "pig's process not found"
        if [ "$how" = kill ]; then kill -"$sig" "$pid"; else tm send-keys -t pig "${how#key:}"; fi
        wait_for 60 'pig-exited-' || fail "SIG$sig did not end pig"
        wait_for 30 'modes:' || fail "no terminal modes after SIG$sig"
        screen | grep -q "pig-exited-$status" || fail "SIG$sig: exit status not $status"
        modes=$(screen | tr '\n' ' ')
        grep -Eq '(^|[ ;])icanon' <<<"$modes" || fail "SIG$sig left the terminal without icanon"
        grep -Eq '(^|[ ;])echo ' <<<"$modes" || fail "SIG$sig left the terminal without echo"
        [ "$(tm display-message -p -t pig '#{cursor_flag}')" = 1 ] || fail "SIG$sig left the cursor hidden"
        [ "$(tm display-message -p -t pig '#{mouse_any_flag}')" = 0 ] ||
            fail "SIG$sig left mouse reporting on"
        [ "$(tm display-message -p -t pig '#{alternate_on}')" = 0 ] ||
            fail "SIG$sig left the terminal on the game's screen"
        grep -q 'pig .* starting' "$data/pig.log" || fail "SIG$sig: no start-up line in the log"
        grep -q "pig stopped by signal" "$data/pig.log" || fail "SIG$sig: no stop line in the log"
        tm kill-server
    done
    ;;

small)
    start small screen --speed 0.5
    to_menu
    tm send-keys -t pig Enter
    wait_for 60 'Player +Turn +Total' || fail "the match screen did not open"
    # The computer waits: the window is made small as it takes the turn, for longer than its
    # turn would take; its panel (turn, total) is as it was when the window is large again.
    players_turn
    computer=$(panel Computer)
    tm send-keys -t pig h \; resize-window -t pig -x 70 -y 20
    wait_for 30 'Enlarge the window' || fail "no request for a larger window"
    sleep 8
    screen | grep -q 'Enlarge the window' || fail "the request for a larger window went away"
    tm resize-window -t pig -x 100 -y 30
    wait_for 30 'Player +Turn +Total' || fail "the match did not come back after the resize"
    screen | grep -q 'Your turn!' && fail "the computer played its turn while the window was too small"
    [ "$(panel Computer)" = "$computer" ] ||
        fail "the computer played while the window was too small ($computer became $(panel Computer))"
    # Roll and hold do nothing while the window is too small.
    players_turn
    you=$(panel You)
    tm resize-window -t pig -x 70 -y 20
    wait_for 30 'Enlarge the window' || fail "no request for a larger window"
    tm send-keys -t pig r r h
    sleep 1
    tm resize-window -t pig -x 100 -y 30
    wait_for 30 'Player +Turn +Total' || fail "the match did not come back after the resize"
    [ "$(panel You)" = "$you" ] || fail "keys played while the window was too small ($you became $(panel You))"
    screen | grep -Eq '^ *\*You ' || fail "the turn passed while the window was too small"
    echo "paused: You $you, Computer $computer"
    ;;

settings)
    command -v sqlite3 >/dev/null || { echo "sqlite3 missing: skipped"; exit 77; }
    # Root writes whatever the modes say: pig runs as nobody then.
    if [ "$(id -u)" = 0 ]; then
        command -v setpriv >/dev/null || { echo "setpriv missing: skipped"; exit 77; }
        chmod 755 "$work"
        as_player="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    fi
    store() {  # FOLDER SQL...: a settings file made outside the game
        mkdir -p "$1"
        sqlite3 "$1/settings.sqlite" "${@:2}" || fail "sqlite3 could not write $1"
    }
    store "$work/ro" "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, text_value TEXT, int_value INTEGER);" \
        "INSERT INTO settings VALUES ('lingua', 'GERMAN', NULL), ('numero_lingue', '7', NULL), ('age', NULL, 30);"
    chmod 444 "$work/ro/settings.sqlite"
    chmod 555 "$work/ro"
    before=$(ls -la --time-style=+%s "$work/ro" | tail -n +2)
    start ro screen
    data="$work/ro"
    wait_for 30 'Einzelspieler' || fail "the stored language did not apply"
    wait_for 10 'Deine Einstellungen' || fail "no notice that the settings will not be saved"
    tm send-keys -t pig q
    wait_for 30 'pig-exited-0' || fail "pig did not quit"
    [ "$(stat -c %a "$work/ro")" = 555 ] || fail "the folder's mode changed to $(stat -c %a "$work/ro")"
    [ "$(ls -la --time-style=+%s "$work/ro" | tail -n +2)" = "$before" ] ||
        fail "the read-only folder changed: $(ls -la "$work/ro")"
    tm kill-server

    store "$work/foreign" "CREATE TABLE settings (name TEXT, value TEXT);" \
        "INSERT INTO settings VALUES ('lingua', 'GERMAN');"
    chmod 777 "$work/foreign"
    start foreign screen
    data="$work/foreign"
    wait_for 30 'How old are you\?' || fail "a fresh start did not ask the age"
    wait_for 10 'Your settings file was damaged' || fail "no notice that the settings started afresh"
    aside=$(ls "$work/foreign" | grep -m1 '^settings.sqlite.corrupt-')
    [ -n "$aside" ] || fail "the foreign file was not put aside: $(ls "$work/foreign")"
    [ "$(sqlite3 "$work/foreign/$aside" "SELECT value FROM settings WHERE name = 'lingua'")" = GERMAN ] ||
        fail "the foreign file lost its data"
    echo "settings: read-only kept, foreign put aside as $aside"
    ;;

*)
    echo "unknown part $part"
    exit 2
    ;;
esac

echo "e2e terminal $part: passed"
exit 0

#!/usr/bin/env bash
# End to end under tmux: the terminal game online, through a real pig-server.
#
#   e2e_online.sh PIG PIG_SERVER PIG_CLI ASSETS_DIR PART
#
#   scatto      two players sign in as guests through the name window (names typed and
#               confirmed with two Enters), see the counts, meet in the quick room, play a whole
#               match with r and h, both see the result board, and go back to the multiplayer
#               screen
#   invitation  one player creates an invitation code (typed with the caret keys: Home, End,
#               Backspace), the other joins with it, and the match opens for both
#   restart     the server is stopped in the middle of a match: the "connecting" sign shows;
#               the server comes back on the same port with the same database, both clients get
#               a new session and sign in again by themselves, and a new match is played
#   account     an account made with pig-cli (a token signed with the server's key, then a
#               name) is written into a data folder's settings as the identity store keeps it;
#               pig signs in with its id and PIN, and the multiplayer screen shows the
#               account's name
#
# The server runs on a free loopback port with a temporary folder and is stopped by its pid on
# exit, failure included; each pig has its own data folder. Every wait is for something the
# screen or a log shows, bounded generously. Exit code 77 when tmux (or, for the account,
# sqlite3 or openssl) is missing.
set -uo pipefail

pig=${1:?pig binary}
server_bin=${2:?pig-server binary}
cli_bin=${3:?pig-cli binary}
assets=${4:?assets folder}
part=${5:?part}
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }
if [[ $part == account ]]; then
    command -v sqlite3 >/dev/null || { echo "sqlite3 missing: skipped"; exit 77; }
    command -v openssl >/dev/null || { echo "openssl missing: skipped"; exit 77; }
fi

work=$(mktemp -d)
socket="pig-online-$$"
server_pid=""
server_log=""
starts=0
port=0
key="e2e-test-key"
(umask 077 && echo "{\"jwt\": {\"hs256_key\": \"$key\"}}" >"$work/server.json")

tm() { tmux -L "$socket" -f /dev/null "$@"; }
stop_server() {
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
        server_pid=""
    fi
}
cleanup() {
    tm kill-server >/dev/null 2>&1
    stop_server
    rm -rf "$work"
}
trap cleanup EXIT

screen() { tm capture-pane -p -t "$1" 2>/dev/null; }

fail() {
    echo "FAIL ($part): $*"
    for s in anna bruno dora; do
        [[ -d $work/$s ]] || continue
        echo "---- screen of $s"
        screen "$s"
        echo "---- log of $s"
        tail -n 25 "$work/$s/pig.log" 2>/dev/null
    done
    for f in "$work"/server.*.log; do
        echo "---- $f"
        tail -n 40 "$f"
    done
    # For a look at the live programs after a failure (PIDs above): E2E_HOLD_ON_FAIL=SECONDS.
    [[ -n ${E2E_HOLD_ON_FAIL:-} ]] && echo "server pid $server_pid" && sleep "$E2E_HOLD_ON_FAIL"
    exit 1
}

# focused SESSION TEXT: the text is on a line drawn in reverse video (the focused widget).
focused() {
    tm capture-pane -e -p -t "$1" 2>/dev/null | grep -F -- "$2" | grep -q $'\e\[[0-9;]*7m'
}

# wait_focused SESSION SECONDS TEXT: until the widget with the text has the focus.
wait_focused() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if focused "$1" "$3"; then return 0; fi
        sleep 0.2
    done
    return 1
}

# wait_for SESSION SECONDS REGEX: until the session's screen shows the text.
wait_for() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if screen "$1" | grep -Eq -- "$3"; then return 0; fi
        sleep 0.2
    done
    return 1
}

# wait_gone SESSION SECONDS REGEX: until the session's screen no longer shows the text.
wait_gone() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if ! screen "$1" | grep -Eq -- "$3"; then return 0; fi
        sleep 0.2
    done
    return 1
}

# wait_log FILE SECONDS REGEX: until the file has a matching line.
wait_log() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if grep -Eq -- "$3" "$1" 2>/dev/null; then return 0; fi
        sleep 0.2
    done
    return 1
}

# start_server [PORT]: a server on the port (a free one when none), with its own log.
start_server() {
    starts=$((starts + 1))
    server_log="$work/server.$starts.log"
    "$server_bin" --port "${1:-0}" --db "$work/server.sqlite" --config "$work/server.json" \
        --verbose >"$server_log" 2>&1 &
    server_pid=$!
    wait_log "$server_log" 30 "listening on" || fail "pig-server did not start"
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$server_log" | head -n 1)
    [[ -n $port ]] || fail "no port in the server's log"
}

# start_pig NAME: pig in a tmux session of that name, 100x30, with its own data folder.
start_pig() {
    mkdir -p "$work/$1"
    # The age given on an earlier start (the age screen is asked for once only).
    sqlite3 "$work/$1/settings.sqlite" "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY
        NOT NULL, text_value TEXT, int_value INTEGER);
        INSERT OR IGNORE INTO settings(key, text_value, int_value) VALUES('age', NULL, 30)"
    if tm has-session -t "$1" 2>/dev/null; then tm kill-session -t "$1"; fi
    local cmd="env LANG=C.UTF-8 '$pig' --assets '$assets' --data '$work/$1'"
    cmd+=" --server 127.0.0.1:$port --speed 8; echo pig-exited-\$?; sleep 60"
    tm new-session -d -s "$1" -x 100 -y 30 "$cmd"
    wait_for "$1" 30 'Single player' || fail "$1: the menu did not appear"
}

# sign_in_guest SESSION NAME: from the menu through the online start and the name window.
sign_in_guest() {
    tm send-keys -t "$1" Down Down Enter
    wait_for "$1" 30 'Play as a guest' || fail "$1: Multiplayer did not open the online start"
    tm send-keys -t "$1" Enter
    wait_for "$1" 30 'Choose your user name' || fail "$1: no name window"
    # The field has the focus: the name, then Enter ends the typing and Enter presses OK.
    tm send-keys -t "$1" -l "$2"
    tm send-keys -t "$1" Enter Enter
    wait_log "$server_log" 60 "signed in: guest $2\$" || fail "$1: the server saw no sign-in of $2"
    wait_for "$1" 60 "^ +$2 *\$" || fail "$1: the menu does not show the name $2"
    wait_for "$1" 30 'Friends' || fail "$1: the menu of a signed-in player has no Friends entry"
}

# to_multiplayer SESSION: from the menu of a signed-in player.
to_multiplayer() {
    tm send-keys -t "$1" Down Down Enter
    wait_for "$1" 30 'players connected' || fail "$1: no multiplayer screen with the counts"
}

# play SESSION_A NAME_A SESSION_B NAME_B: a whole match. Each player rolls until the turn total
# on its screen reaches 12, then holds; a key pressed while the buttons are locked does nothing,
# so the keys follow what the screen shows, not a count of presses.
play() {
    local -A name=([$1]=$2 [$3]=$4)
    local outcome='You won!|You lost\.|It.s a draw\.|You won: your opponent left'
    local deadline=$((SECONDS + 600)) s now turn done=0
    while ((SECONDS < deadline)); do
        done=0
        for s in "$1" "$3"; do
            now=$(screen "$s")
            if grep -Eq -- "$outcome" <<<"$now"; then
                done=$((done + 1))
                continue
            fi
            if grep -q 'Your turn!' <<<"$now"; then
                tm send-keys -t "$s" Space  # the banner waits for a tap
                continue
            fi
            turn=$(sed -En "s/^ *\*${name[$s]} +([0-9]+) .*/\1/p" <<<"$now" | head -n 1)
            [[ -n $turn ]] || continue  # not this player's turn
            if ((turn >= 12)); then
                tm send-keys -t "$s" h
            else
                tm send-keys -t "$s" r
            fi
        done
        ((done == 2)) && break
        sleep 0.25
    done
    ((done == 2)) || fail "the match did not reach its outcome on both screens"
    local a b
    a=$(screen "$1" | grep -Eo -- "$outcome" | head -n 1)
    b=$(screen "$3" | grep -Eo -- "$outcome" | head -n 1)
    echo "outcome: $2 '$a', $4 '$b'"
    case "$a/$b" in
        'You won!/You lost.' | 'You lost./You won!' | "It's a draw./It's a draw.") ;;
        *) fail "the outcomes do not agree: '$a' and '$b'" ;;
    esac
    wait_for "$1" 30 'Match over' || fail "$2: the last-action line does not say the match is over"
}

# meet_in_scatto: both players on the multiplayer screen enter the quick room.
meet_in_scatto() {
    # The quick rooms have the focus on the multiplayer screen.
    tm send-keys -t anna Enter
    wait_for anna 30 'Looking for an opponent' || fail "anna: the quick room did not open"
    wait_for bruno 30 '1 players in the quick rooms' || fail "bruno: the room count did not reach 1"
    tm send-keys -t bruno Enter
    for s in anna bruno; do
        wait_for "$s" 60 'Player +Turn +Total' || fail "$s: the match screen did not open"
        wait_for "$s" 60 '^ *\*?Anna ' || fail "$s: Anna is not in the list of players"
        wait_for "$s" 60 '^ *\*?Bruno ' || fail "$s: Bruno is not in the list of players"
    done
}

two_guests() {
    start_server
    start_pig anna
    start_pig bruno
    sign_in_guest anna Anna
    sign_in_guest bruno Bruno
    to_multiplayer anna
    to_multiplayer bruno
    wait_for anna 30 '2 players connected' || fail "anna: the count of players connected is not 2"
}

case "$part" in
scatto)
    two_guests
    meet_in_scatto
    play anna Anna bruno Bruno
    # A tap takes the board away (an advert may follow, closed with a tap); then the way back
    # to the multiplayer screen has the focus.
    for s in anna bruno; do
        tm send-keys -t "$s" Space
        wait_gone "$s" 30 'Match over' || fail "$s: the tap did not take the board away"
        if screen "$s" | grep -q 'Advertisement'; then tm send-keys -t "$s" Space; fi
        wait_focused "$s" 30 'Back to multiplayer' || {
            tm capture-pane -e -p -t "$s" | tail -n 8 | cat -v
            fail "$s: the way back to the multiplayer screen has no focus after the match"
        }
        tm send-keys -t "$s" Enter
        wait_for "$s" 60 'players connected' || fail "$s: Enter did not go back to the multiplayer screen"
    done
    ;;
invitation)
    two_guests
    code="pig$$"
    tm send-keys -t anna Down Down Enter
    wait_for anna 30 'Invite a friend' || fail "anna: no invitation view"
    wait_for anna 30 '^ +_ *$' || fail "anna: the code field has no caret (no focus)"
    # Typed out of order, then set right at the caret: "ig$$" Home "p" End "xy" Backspace x2.
    tm send-keys -t anna -l "ig$$"
    tm send-keys -t anna Home
    tm send-keys -t anna -l "p"
    tm send-keys -t anna End
    tm send-keys -t anna -l "xy"
    tm send-keys -t anna BSpace BSpace
    wait_for anna 30 "^ +$code" || fail "anna: the field does not hold $code"
    # Enter ends the typing and the focus goes to Create; Enter creates the code.
    tm send-keys -t anna Enter
    wait_focused anna 30 'Create a code' || fail "anna: the focus did not go to Create after the typing"
    tm send-keys -t anna Enter
    wait_for anna 30 "Give your friend this invitation code: $code" || fail "anna: the code was not created"
    tm send-keys -t bruno Down Down Enter
    wait_for bruno 30 'Invite a friend' || fail "bruno: no invitation view"
    wait_for bruno 30 '^ +_ *$' || fail "bruno: the code field has no caret (no focus)"
    tm send-keys -t bruno -l "$code"
    tm send-keys -t bruno Enter
    # After the typing the focus is on Create; Join is the next one.
    wait_focused bruno 30 'Create a code' || fail "bruno: the focus did not go to Create after the typing"
    tm send-keys -t bruno Down
    wait_focused bruno 30 'Join' || fail "bruno: Down did not move the focus to Join"
    tm send-keys -t bruno Enter
    for s in anna bruno; do
        wait_for "$s" 60 'Player +Turn +Total' || fail "$s: the invited match did not open"
        wait_for "$s" 60 '^ *\*?Anna ' || fail "$s: Anna is not in the list of players"
        wait_for "$s" 60 '^ *\*?Bruno ' || fail "$s: Bruno is not in the list of players"
    done
    ;;
restart)
    two_guests
    meet_in_scatto
    # A few moves, so that the match is under way when the server goes.
    for _ in 1 2 3; do
        for s in anna bruno; do
            screen "$s" | grep -q 'Your turn!' && tm send-keys -t "$s" Space
            tm send-keys -t "$s" r
        done
        sleep 0.5
    done
    stop_server
    wait_for anna 90 'Connecting to the server' || fail "anna: no connecting sign while the server is away"
    start_server "$port"
    wait_log "$server_log" 90 'signed in: guest Anna$' || fail "Anna did not sign in again"
    wait_log "$server_log" 90 'signed in: guest Bruno$' || fail "Bruno did not sign in again"
    for s in anna bruno; do
        wait_gone "$s" 60 'Connecting to the server' || fail "$s: the connecting sign stayed"
    done
    # The old match is gone with the old server: its screen gives way to the multiplayer
    # screen by itself, and a new match is played.
    for s in anna bruno; do
        wait_for "$s" 60 'players connected' || fail "$s: the old match screen stayed after the reset"
    done
    wait_for anna 30 '2 players connected' || fail "anna: after the restart the count is not 2"
    meet_in_scatto
    play anna Anna bruno Bruno
    ;;
account)
    start_server
    b64url() { openssl base64 -A | tr '+/' '-_' | tr -d '='; }
    header=$(printf '{"alg":"HS256","typ":"JWT"}' | b64url)
    claims=$(printf '{"sub":"e2e-dora","exp":%d}' $(($(date +%s) + 3600)) | b64url)
    signature=$(printf '%s.%s' "$header" "$claims" | openssl dgst -sha256 -hmac "$key" -binary | b64url)
    mkfifo "$work/cli.in"
    "$cli_bin" --server "127.0.0.1:$port" <"$work/cli.in" >"$work/cli.out" 2>&1 &
    cli_pid=$!
    exec 3>"$work/cli.in"
    echo "login_comune" >&3
    echo "login_ext $header.$claims.$signature" >&3
    wait_log "$work/cli.out" 30 '^1,21 sign_up_required' || { cat "$work/cli.out"; fail "no new account"; }
    echo "signUp Dora" >&3
    wait_log "$work/cli.out" 30 '^1,13 login_ok true' || { cat "$work/cli.out"; fail "the account was not named"; }
    echo "quit" >&3
    exec 3>&-
    wait "$cli_pid"
    read -r id pin _ link < <(sed -n 's/^1,18 PutIdPinAuthAuthLink //p' "$work/cli.out" | head -n 1)
    [[ -n ${id:-} && -n ${pin:-} ]] || fail "no id and PIN in pig-cli's lines"
    echo "account $id, PIN $pin"

    # A first start makes the settings file; the identity goes in as the store keeps it.
    start_pig dora
    tm send-keys -t dora q
    wait_for dora 30 'pig-exited-0' || fail "dora: pig did not quit from the menu"
    settings="$work/dora/settings.sqlite"
    [[ -f $settings ]] || fail "no settings file in the data folder"
    upsert() {
        sqlite3 "$settings" "INSERT INTO settings(key, text_value, int_value) VALUES('$1', $2, $3)
            ON CONFLICT(key) DO UPDATE SET text_value = excluded.text_value,
                                           int_value = excluded.int_value"
    }
    upsert settato NULL 1
    upsert giocoLoggato NULL 1
    upsert id "'$id'" NULL
    upsert pin NULL "$pin"
    upsert link_auth "'$link'" NULL
    start_pig dora
    wait_log "$server_log" 60 "signed in: account $id \\(Dora\\)" || fail "pig did not sign in with the account's id and PIN"
    wait_for dora 30 'Friends' || fail "dora: the menu of a signed-in player has no Friends entry"
    # The menu's name label was drawn before the server told the name; the next screen has it.
    to_multiplayer dora
    wait_for dora 30 '^ +Dora *$' || fail "dora: the multiplayer screen does not show the account's name"
    ;;
*)
    echo "unknown part $part"
    exit 2
    ;;
esac
echo "e2e online $part: passed"
exit 0

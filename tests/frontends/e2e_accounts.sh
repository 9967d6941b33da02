#!/usr/bin/env bash
# End to end under tmux: accounts and the platform services, each with a real component started
# here on loopback: pig-server, the test identity provider (pig-idp) and an MQTT broker.
#
#   e2e_accounts.sh PIG PIG_SERVER PIG_CLI PIG_IDP IDP_BROWSER ASSETS_DIR
#
# Two players sign in through the provider with the real flow (the "browser" is pig-idp-browser,
# which follows the redirect to the game's loopback listener) and choose their names; Anna
# shows her friend link on the sharing screen and Bruno's running game receives it from a second
# `pig URL`; both see each other in the friends list; Anna asks Bruno to play while he is on the
# options screen: the push reaches his game, which accepts and enters the match; they play it to
# its outcome; Bruno deletes his account (confirmation, a fresh sign-in with the provider) and
# the server no longer takes his old id and PIN.
#
# Every wait is for something a screen or a log shows, bounded generously; every process is
# stopped by its pid on exit, failure included. Exit code 77 when tmux, mosquitto or sqlite3 is
# missing.
set -uo pipefail

pig=${1:?pig binary}
server_bin=${2:?pig-server binary}
cli_bin=${3:?pig-cli binary}
idp_bin=${4:?pig-idp binary}
browser=${5:?pig-idp-browser script}
assets=${6:?assets folder}
broker_bin=/usr/sbin/mosquitto
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing: skipped"; exit 77; }
[[ -x $broker_bin ]] || { echo "mosquitto missing: skipped"; exit 77; }

work=$(mktemp -d)
socket="pig-accounts-$$"
pids=()
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

screen() { tm capture-pane -p -t "$1" 2>/dev/null; }

fail() {
    echo "FAIL: $*"
    for s in anna bruno; do
        [[ -d $work/$s ]] || continue
        echo "---- screen of $s"
        screen "$s"
        echo "---- log of $s"
        tail -n 30 "$work/$s/pig.log" 2>/dev/null
    done
    for f in "$work"/server.log "$work"/idp.err "$work"/mosquitto.log; do
        echo "---- $f"
        tail -n 30 "$f" 2>/dev/null
    done
    # For a look at the live programs after a failure: E2E_HOLD_ON_FAIL=SECONDS.
    [[ -n ${E2E_HOLD_ON_FAIL:-} ]] && echo "tmux -L $socket" && sleep "$E2E_HOLD_ON_FAIL"
    exit 1
}

# focused SESSION TEXT: the text is inside a run drawn in reverse video (the focused widget),
# not merely on the same line as one; 7 as a parameter of its own, not the end of 38;5;77.
focused() {
    tm capture-pane -e -p -t "$1" 2>/dev/null |
        perl -ne 'while (/\e\[(?:\d*;)*7m(.*?)(?=\e\[0?m|$)/g) { (my $t = $1) =~ s/\e\[[0-9;]*m//g; print "$t\n" }' |
        grep -qF -- "$2"
}
wait_focused() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if focused "$1" "$3"; then return 0; fi
        sleep 0.2
    done
    return 1
}
wait_for() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if screen "$1" | grep -Eq -- "$3"; then return 0; fi
        sleep 0.2
    done
    return 1
}
wait_gone() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if ! screen "$1" | grep -Eq -- "$3"; then return 0; fi
        sleep 0.2
    done
    return 1
}
wait_log() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if grep -Eq -- "$3" "$1" 2>/dev/null; then return 0; fi
        sleep 0.2
    done
    return 1
}
# focus_on SESSION TEXT: Down until the widget with the text has the focus (at most 12 steps).
focus_on() {
    local i
    for ((i = 0; i < 12; i++)); do
        focused "$1" "$2" && return 0
        tm send-keys -t "$1" Down
        sleep 0.3
    done
    focused "$1" "$2"
}
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# ---- the components
mqtt_port=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$mqtt_port" \
    >"$work/mosquitto.conf"
"$broker_bin" -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)

"$idp_bin" --port 0 >"$work/idp.out" 2>"$work/idp.err" &
pids+=($!)
wait_log "$work/idp.out" 30 '^listening ' || fail "pig-idp did not start"
issuer=$(sed -n 's/^listening //p' "$work/idp.out" | head -n 1)

"$server_bin" --port 0 --db "$work/server.sqlite" --verbose \
    --provider "issuer=$issuer,audience=pig-desktop,jwks_uri=$issuer/jwks" \
    --push "mqtt://127.0.0.1:$mqtt_port" >"$work/server.log" 2>&1 &
pids+=($!)
wait_log "$work/server.log" 30 "listening on" || fail "pig-server did not start"
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
[[ -n $port ]] || fail "no port in the server's log"

# start_pig NAME USER: pig in a tmux session, 100x30, its own data and runtime folders; its
# browser signs in the provider's test user USER.
start_pig() {
    mkdir -p "$work/$1"
    mkdir -m 700 -p "$work/$1/run"
    local cmd="env LANG=C.UTF-8 XDG_RUNTIME_DIR='$work/$1/run' BROWSER='$browser'"
    cmd+=" PIG_IDP_USER='$2' '$pig' --assets '$assets' --data '$work/$1'"
    cmd+=" --server 127.0.0.1:$port --push mqtt://127.0.0.1:$mqtt_port --provider test=$issuer"
    cmd+=" --speed 8 ${PIG_E2E_DEBUG:+--debug}; echo pig-exited-\$?; sleep 60"
    tm new-session -d -s "$1" -x 100 -y 30 "$cmd"
}

# first_start SESSION: the age asked once, then the first screen.
first_start() {
    wait_for "$1" 60 'How old are you' || fail "$1: a first start did not ask the age"
    tm send-keys -t "$1" -l 30
    tm send-keys -t "$1" Enter
    wait_for "$1" 60 'Single player' || fail "$1: the first screen did not show"
}

# sign_in SESSION NAME: from the first screen through the provider and the name window.
sign_in() {
    focus_on "$1" 'Multiplayer' || fail "$1: no Multiplayer entry"
    tm send-keys -t "$1" Enter
    wait_for "$1" 30 'Sign in with the test provider' || fail "$1: no test provider's button"
    focus_on "$1" 'Sign in with the test provider' || fail "$1: the provider's button takes no focus"
    tm send-keys -t "$1" Enter
    wait_for "$1" 60 'Choose your user name' || fail "$1: no name window after the provider's sign-in"
    # After a provider's sign-in the field may open without the focus (left as it is for now):
    # Tab gives it, as the key line says. Then the name, Enter ends the typing, Enter presses OK.
    wait_for "$1" 5 '^ +_ *$' || tm send-keys -t "$1" Tab
    wait_for "$1" 30 '^ +_ *$' || fail "$1: the name field takes no focus"
    tm send-keys -t "$1" -l "$2"
    wait_for "$1" 30 "^ +$2_? *\$" || fail "$1: the name field does not show the typing"
    tm send-keys -t "$1" Enter Enter
    wait_log "$work/server.log" 60 "signed in: account [0-9]+ \\($2\\)" ||
        fail "$1: the server saw no account sign-in of $2"
    wait_for "$1" 60 'Friends' || fail "$1: the first screen of a signed-in player has no Friends entry"
}

# to_friends SESSION: from the first screen to the friends list.
to_friends() {
    focus_on "$1" 'Friends' || fail "$1: no Friends entry"
    tm send-keys -t "$1" Enter
    wait_for "$1" 30 'Delete account' || fail "$1: the friends list of an account did not open"
}

# play SESSION_A NAME_A SESSION_B NAME_B: a whole match, each rolling until its turn total
# reaches 12, then holding.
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
                tm send-keys -t "$s" Space
                continue
            fi
            turn=$(sed -En "s/^ *\*${name[$s]} +([0-9]+) .*/\1/p" <<<"$now" | head -n 1)
            [[ -n $turn ]] || continue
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
}

# ---- two players sign in through the provider
start_pig anna anna
start_pig bruno bruno
first_start anna
first_start bruno
sign_in anna Anna
sign_in bruno Bruno

# ---- Anna's friend link reaches Bruno's running game through a second `pig URL`
focus_on anna 'Invite a friend' || fail "anna: no entry for sharing"
tm send-keys -t anna Enter
wait_for anna 30 'id_friend=[0-9]+&link_Auth=[0-9]+' || fail "anna: the sharing screen shows no friend link"
link=$(screen anna | grep -Eo '[a-z]+://[^ ]*id_friend=[0-9]+&link_Auth=[0-9]+' | head -n 1)
[[ -n $link ]] || fail "no link read off Anna's screen"
echo "link: $link"
mkdir -p "$work/second"
XDG_RUNTIME_DIR="$work/bruno/run" timeout 60 "$pig" --assets "$assets" --data "$work/second" \
    "$link" </dev/null >/dev/null 2>&1
status=$?
[[ $status == 0 ]] || fail "the second pig ended with $status instead of handing the link over"
tm send-keys -t anna q
wait_for anna 30 'Single player' || fail "anna: back did not leave the sharing screen"

to_friends anna
to_friends bruno
wait_for anna 60 'Bruno' || fail "anna: Bruno is not in the friends list"
wait_for bruno 60 'Anna' || fail "bruno: Anna is not in the friends list"

# ---- Anna asks Bruno to play while he is on the options screen: the push brings him in
# (the name field has the focus on the friends list: Escape takes it, then q goes back)
tm send-keys -t bruno Escape
sleep 0.3
tm send-keys -t bruno q
wait_for bruno 30 'Single player' || fail "bruno: back did not leave the friends list"
focus_on bruno 'Options' || fail "bruno: no Options entry"
tm send-keys -t bruno Enter
wait_for bruno 30 'Language' || fail "bruno: the options screen did not open"
tm send-keys -t anna Escape
focus_on anna 'Play now' || fail "anna: Bruno's row has no request to play"
tm send-keys -t anna Enter
for s in anna bruno; do
    wait_for "$s" 90 'Player +Turn +Total' || fail "$s: the match with a friend did not open"
done
play anna Anna bruno Bruno

# ---- Bruno deletes his account; the old id and PIN no longer sign in
tm send-keys -t bruno Space
wait_gone bruno 30 'Match over' || fail "bruno: the tap did not take the board away"
if screen bruno | grep -q 'Advertisement'; then tm send-keys -t bruno Space; fi
wait_focused bruno 30 'Back to multiplayer' || fail "bruno: no way back after the match"
tm send-keys -t bruno Enter
wait_for bruno 60 'players connected' || fail "bruno: the multiplayer screen did not open"
tm send-keys -t bruno q
wait_for bruno 30 'Single player' || fail "bruno: back did not reach the first screen"
to_friends bruno
settings="$work/bruno/settings.sqlite"
id=$(sqlite3 "$settings" "SELECT text_value FROM settings WHERE key = 'id'")
pin=$(sqlite3 "$settings" "SELECT int_value FROM settings WHERE key = 'pin'")
[[ -n $id && -n $pin && $id != 0 ]] || fail "no id and PIN in Bruno's settings"
tm send-keys -t bruno Escape
focus_on bruno 'Delete account' || fail "bruno: the delete button takes no focus"
tm send-keys -t bruno Enter
wait_for bruno 30 'delete your account' || fail "bruno: no confirmation of the deletion"
tm send-keys -t bruno Enter
wait_for bruno 30 'Sign in with the test provider' || fail "bruno: no provider buttons to prove the account"
focus_on bruno 'Sign in with the test provider' || fail "bruno: the provider's button takes no focus"
tm send-keys -t bruno Enter
wait_for bruno 90 'Play as a guest' || fail "bruno: the deletion did not end on the online start"
# The client moves on once the request is sent; the server carries it out after the sign-in that
# proves the account (a token check on its worker, maybe behind another player's PIN digest).
wait_log "$work/server.log" 60 "account $id deleted" || fail "the server did not delete account $id"

mkfifo "$work/cli.in"
"$cli_bin" --server "127.0.0.1:$port" <"$work/cli.in" >"$work/cli.out" 2>&1 &
pids+=($!)
exec 3>"$work/cli.in"
echo "login_comune" >&3
echo "login_id_pin $id $pin" >&3
wait_log "$work/cli.out" 30 '^1,13 login_ok' || { cat "$work/cli.out"; fail "no answer to the old id and PIN"; }
echo "quit" >&3
exec 3>&-
grep -q '^1,13 login_ok false' "$work/cli.out" || { cat "$work/cli.out"; fail "the deleted account still signs in"; }

echo "e2e accounts: passed"
exit 0

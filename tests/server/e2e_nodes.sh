#!/usr/bin/env bash
# Two pig-server nodes of one cluster (one PostgreSQL, one nats-server), each with a pig-cli
# player: "one" on node a, "two" on node b.
#
#   e2e_nodes.sh PIG_SERVER PIG_CLI PART [NODES]
#
#   match       two guests sign in, enter the Scatto room, are paired and play a whole match
#               (roll until the turn holds 20, then hold); both see the start, both names, the
#               same die values and the same ranking, and one wins where the other loses
#   presence    two accounts become friends (a request by name, accepted with cambia_stato),
#               each step while the other is offline; each sees the other online in the list
#               sent at its sign-in, offline when the other leaves and online (and free) when
#               it comes back
#   friend_request  the request and the acceptance while both are online reach the other
#               player at once
#   invitation  one creates an invitation code, the other joins with it; the match starts for
#               both
#   kill        two accounts start a match owned by node a; node a is killed (SIGKILL) mid-match:
#               two is told that one left and wins by abandonment, enters the room again, one
#               signs in on node b with its id and PIN and the two play a new match there
#   kill_relay  the same with the match owned by node b (two waited first), so that node a
#               dies as the node that relays one's seat
#
# NODES is 2 (the default) or 1: with 1 both players are on node a, which checks the script's
# own expectations against the one-node server (not for kill and kill_relay).
#
# Everything runs on loopback with a temporary folder; every process is stopped by its pid on
# exit, failure included. Every wait is for a line a program prints, bounded generously. Exit
# code 77 when PostgreSQL, nats-server or (for accounts) openssl is missing.
set -uo pipefail
trap '' PIPE # a write to a pig-cli that has gone fails instead of killing the script

server_bin=${1:?pig-server binary}
cli_bin=${2:?pig-cli binary}
part=${3:?part: match, presence, friend_request, invitation, kill or kill_relay}
nodes=${4:-2}
case "$part" in match | presence | friend_request | invitation | kill | kill_relay) ;; *)
    echo "unknown part $part" >&2
    exit 2
    ;;
esac
if [[ $nodes != 1 && $nodes != 2 ]] || [[ $part == kill* && $nodes == 1 ]]; then
    echo "NODES must be 1 or 2 (2 for kill and kill_relay)" >&2
    exit 2
fi

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
for tool in initdb postgres createdb; do
    [[ -n $pg_bin && -x $pg_bin/$tool ]] || { echo "PostgreSQL ($tool) missing: skipped"; exit 77; }
done
nats_bin=$(command -v nats-server || echo /usr/sbin/nats-server)
[[ -x $nats_bin ]] || { echo "nats-server missing: skipped"; exit 77; }
if [[ $part == presence || $part == friend_request || $part == kill* ]]; then
    command -v openssl >/dev/null || { echo "openssl missing: skipped"; exit 77; }
fi
# initdb refuses root: then PostgreSQL runs as the postgres user (else nobody).
as_pg=()
if ((EUID == 0)); then
    pg_user=postgres
    id "$pg_user" >/dev/null 2>&1 || pg_user=nobody
    as_pg=(setpriv --reuid="$pg_user" --regid="$(id -g "$pg_user")" --clear-groups --)
fi

# /tmp rather than $TMPDIR: PostgreSQL's unix socket path must stay short.
work=$(mktemp -d /tmp/pig-e2e-nodes.XXXXXX)
chmod 711 "$work"
pids=() # every process started here, stopped by pid at the end
declare -A node_pid node_port node_log
declare -A cli_pid cli_fd cli_out
pg_pid=""
key="e2e-nodes-key"

cleanup() {
    local p
    for p in "${cli_fd[@]}"; do eval "exec $p>&-" 2>/dev/null; done
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    if [[ -n $pg_pid ]]; then
        kill -INT "$pg_pid" 2>/dev/null # fast shutdown
        wait "$pg_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "FAIL ($part, $nodes node(s)): $*"
    local f
    for f in "$work"/*.out; do
        [[ -f $f ]] || continue
        echo "---- $(basename "$f")"
        tail -n 40 "$f"
    done
    for f in "$work"/node-*.log "$work"/nats.log "$work"/pg/log; do
        [[ -f $f ]] || continue
        echo "---- $(basename "$f")"
        tail -n 40 "$f"
    done
    exit 1
}

# wait_log FILE SECONDS REGEX [FROM]: until the file has a matching line after its first FROM
# lines.
wait_log() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        if tail -n +$((${4:-0} + 1)) "$1" 2>/dev/null | grep -Eq -- "$3"; then return 0; fi
        sleep 0.1
    done
    return 1
}
lines_of() { wc -l <"$1" 2>/dev/null || echo 0; }

# A port on loopback that nothing listens on (the caller tries again should it be taken).
loopback_port() {
    local p
    while :; do
        p=$((20000 + RANDOM % 40000))
        (exec 9<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
    done
}

# ---- the shared parts -----------------------------------------------------------------------

start_postgres() {
    mkdir "$work/pg"
    chown "${pg_user:-$(id -u)}" "$work/pg" 2>/dev/null
    "${as_pg[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U pig --auth=trust -E UTF8 --no-locale \
        --no-sync >"$work/pg/initdb.log" 2>&1 || { cat "$work/pg/initdb.log"; fail "initdb failed"; }
    for _ in 1 2 3 4 5; do
        pg_port=$(loopback_port)
        "${as_pg[@]}" "$pg_bin/postgres" -D "$work/pg/data" -k "$work/pg" -p "$pg_port" \
            -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off \
            -c full_page_writes=off >>"$work/pg/log" 2>&1 &
        pg_pid=$!
        if wait_log "$work/pg/log" 60 'ready to accept connections|could not bind|FATAL'; then
            if kill -0 "$pg_pid" 2>/dev/null && grep -q 'ready to accept' "$work/pg/log"; then
                break
            fi
        fi
        kill -INT "$pg_pid" 2>/dev/null
        wait "$pg_pid" 2>/dev/null
        pg_pid=""
        : >"$work/pg/log"
    done
    [[ -n $pg_pid ]] || fail "PostgreSQL did not start"
    "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U pig pig || fail "createdb failed"
    db="postgresql://pig@127.0.0.1:$pg_port/pig"
}

start_nats() {
    "$nats_bin" -a 127.0.0.1 -p -1 -l "$work/nats.log" &
    pids+=($!)
    wait_log "$work/nats.log" 30 'Server is ready' || fail "nats-server did not start"
    nats_port=$(sed -n 's/.*Listening for client connections on 127\.0\.0\.1:\([0-9]*\).*/\1/p' \
        "$work/nats.log" | head -n 1)
    [[ -n $nats_port ]] || fail "no port in the nats-server log"
}

# start_node NAME [PORT]: a pig-server node on a free port (or the given one).
start_node() {
    node_log[$1]="$work/node-$1.log"
    "$server_bin" --port "${2:-0}" --db "$db" --bus "nats://127.0.0.1:$nats_port" --node "$1" \
        --config "$work/server.json" --verbose >"${node_log[$1]}" 2>&1 &
    node_pid[$1]=$!
    pids+=($!)
    wait_log "${node_log[$1]}" 60 'listening on' || fail "node $1 did not start"
    node_port[$1]=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "${node_log[$1]}" |
        head -n 1)
    [[ -n ${node_port[$1]} ]] || fail "no port in node $1's log"
}

start_cluster() {
    (umask 077 && echo "{\"jwt\": {\"hs256_key\": \"$key\"}}" >"$work/server.json")
    start_postgres
    start_nats
    start_node a
    [[ $nodes == 1 ]] && return
    start_node b
    wait_log "${node_log[a]}" 60 'cluster: node b is up' || fail "node a did not see node b"
    wait_log "${node_log[b]}" 60 'cluster: node a is up' || fail "node b did not see node a"
}

# The node of player one and of player two.
node_of() { if [[ $1 == two && $nodes == 2 ]]; then echo b; else echo a; fi; }

# ---- players --------------------------------------------------------------------------------

# start_cli PLAYER NODE [TAG]: a pig-cli on the node, reading the requests given with send; its
# lines go to $work/TAG.out (TAG defaults to the player's name).
start_cli() {
    local tag=${3:-$1} fd
    mkfifo "$work/$tag.in"
    cli_out[$1]="$work/$tag.out"
    "$cli_bin" --server "127.0.0.1:${node_port[$2]}" <"$work/$tag.in" >"${cli_out[$1]}" 2>&1 &
    cli_pid[$1]=$!
    pids+=($!)
    exec {fd}>"$work/$tag.in"
    cli_fd[$1]=$fd
}
send() { echo "$2" >&"${cli_fd[$1]}" || fail "$1: pig-cli does not read its requests"; }

# stop_cli PLAYER: quit (the closing frame), then wait for the exit.
stop_cli() {
    send "$1" quit
    eval "exec ${cli_fd[$1]}>&-"
    unset "cli_fd[$1]"
    wait "${cli_pid[$1]}" 2>/dev/null
}

# expect PLAYER SECONDS REGEX [FROM] WHAT: a line of the player's pig-cli, or fail with WHAT.
expect() {
    if (($# == 5)); then
        wait_log "${cli_out[$1]}" "$2" "$3" "$4" || fail "$1: $5"
    else
        wait_log "${cli_out[$1]}" "$2" "$3" || fail "$1: $4"
    fi
}

guest() {
    start_cli "$1" "$(node_of "$1")"
    send "$1" "StartGuest $1"
    expect "$1" 60 '^1,13 login_ok true' "the guest sign-in was not accepted"
}

# An HS256 token of the server's test key for the subject.
token() {
    b64url() { openssl base64 -A | tr '+/' '-_' | tr -d '='; }
    local header claims signature
    header=$(printf '{"alg":"HS256","typ":"JWT"}' | b64url)
    claims=$(printf '{"sub":"%s","exp":%d}' "$1" $(($(date +%s) + 3600)) | b64url)
    signature=$(printf '%s.%s' "$header" "$claims" | openssl dgst -sha256 -hmac "$key" -binary |
        b64url)
    echo "$header.$claims.$signature"
}

# new_account PLAYER NAME: a new account signed in through a token and named; its id and PIN
# in id[PLAYER] and pin[PLAYER].
declare -A id pin
new_account() {
    start_cli "$1" "$(node_of "$1")"
    send "$1" login_comune
    send "$1" "login_ext $(token "e2e-$1")"
    expect "$1" 60 '^1,21 sign_up_required' "the token made no new account"
    send "$1" "signUp $2"
    expect "$1" 60 '^1,13 login_ok true' "the account was not named"
    read -r id[$1] pin[$1] _ < <(sed -n 's/^1,18 PutIdPinAuthAuthLink //p' "${cli_out[$1]}" |
        head -n 1)
    [[ -n ${id[$1]} && -n ${pin[$1]} ]] || fail "$1: no id and PIN (1,18)"
}

# sign_in_again PLAYER NODE NAME TAG: a new pig-cli signs in with the account's id and PIN.
sign_in_again() {
    start_cli "$1" "$2" "$4"
    send "$1" login_comune
    send "$1" "login_id_pin ${id[$1]} ${pin[$1]}"
    expect "$1" 60 "^1,18 PutIdPinAuthAuthLink ${id[$1]} " "the account ${id[$1]} was not found"
    expect "$1" 60 "^1,16 nomeUtente $3\$" "no sign-in by id and PIN on node $2"
    expect "$1" 60 '^1,13 login_ok true' "the sign-in by id and PIN was not accepted"
}

# ---- a match --------------------------------------------------------------------------------

# What each player's driver knows of the match it plays, read from its pig-cli's lines.
declare -A seen seat hand to_move result dice ranking moves

begin_match() {
    local p
    for p in "$@"; do
        seen[$p]=$(lines_of "${cli_out[$p]}")
        seat[$p]="" hand[$p]=0 to_move[$p]=0 result[$p]="" dice[$p]="" ranking[$p]="" moves[$p]=0
    done
}

# play_step PLAYER: reads the player's new lines and, when the player is on move, rolls or
# holds. Every answer to a move ends with a turn message (2,4), so one move per turn message.
play_step() {
    local p=$1 line n
    n=$(lines_of "${cli_out[$p]}")
    ((n > seen[$p])) || return 0
    while IFS= read -r line; do
        case "$line" in
        '2,12 tuo_turno_di_gioco '*) seat[$p]=${line##* } ;;
        '2,7 valore_mano '*)
            read -r _ _ v s <<<"$line"
            [[ $s == "${seat[$p]}" ]] && hand[$p]=$v
            ;;
        '2,4 turno '*)
            read -r _ _ s _ <<<"$line"
            if [[ $s == "${seat[$p]}" ]]; then to_move[$p]=1; else to_move[$p]=0; fi
            ;;
        '2,6 valore_dado '*) dice[$p]+="${line#2,6 valore_dado } " ;;
        '2,11 punti_giocatore_finale '*) ranking[$p]+="${line#2,11 punti_giocatore_finale }; " ;;
        '2,14 risultato1 '*) result[$p]=${line##* } ;;
        'pig-cli: '*) fail "$p: pig-cli refused a request: $line" ;;
        esac
    done < <(sed -n "$((seen[$p] + 1)),${n}p" "${cli_out[$p]}")
    seen[$p]=$n
    if [[ ${to_move[$p]} == 1 && -z ${result[$p]} ]]; then
        to_move[$p]=0
        moves[$p]=$((moves[$p] + 1))
        if ((hand[$p] >= 20)); then send "$p" hold; else send "$p" roll; fi
    fi
}

# play_until SECONDS CONDITION PLAYER...: the players play until the condition (a command)
# holds.
play_until() {
    local deadline=$((SECONDS + $1)) cond=$2 p
    shift 2
    while ((SECONDS < deadline)); do
        for p in "$@"; do play_step "$p"; done
        if eval "$cond"; then return 0; fi
        sleep 0.1
    done
    return 1
}

both_have_results() { [[ -n ${result[$1]} && -n ${result[$2]} ]]; }

# meet PLAYER_A PLAYER_B: both enter the Scatto room, A first (A's node owns the match); both
# see the start and both names.
meet() {
    local from_a from_b
    from_a=$(lines_of "${cli_out[$1]}")
    from_b=$(lines_of "${cli_out[$2]}")
    begin_match "$1" "$2"
    send "$1" entra_in_scatto
    # Waiting, counted by every node: two sees one in the room before entering it.
    expect "$2" 60 '^1,3 numeroGiocatoriScatto 1$' "$from_b" "the room count did not reach 1"
    send "$2" entra_in_scatto
    check_start "$1" "$from_a" "$2" "$from_b"
}

# check_start A FROM_A B FROM_B: the match has started for both, with both names and a seat.
check_start() {
    local p from q
    for p in "$1" "$3"; do
        if [[ $p == "$1" ]]; then from=$2; else from=$4; fi
        expect "$p" 60 '^1,43 inizia_partita_richiesta$' "$from" "no match request (1,43)"
        expect "$p" 60 '^2,15 inizia_partita$' "$from" "the match did not start (2,15)"
        for q in "$1" "$3"; do
            expect "$p" 60 "^2,13 giocatore_f [01] ${name[$q]}\$" "$from" "no contestant ${name[$q]}"
        done
        expect "$p" 60 '^2,12 tuo_turno_di_gioco [01]$' "$from" "no seat of its own (2,12)"
    done
}

# check_outcome A B: one won, the other lost; both saw the same dice and the same ranking.
check_outcome() {
    local a=$1 b=$2
    echo "outcome: ${name[$a]} ${result[$a]}, ${name[$b]} ${result[$b]}; moves ${moves[$a]}+${moves[$b]}"
    echo "ranking: ${ranking[$a]}"
    case "${result[$a]}/${result[$b]}" in
    1/2 | 2/1) ;;
    *) fail "the outcomes do not agree: ${result[$a]} and ${result[$b]} (1 won, 2 lost)" ;;
    esac
    [[ -n ${dice[$a]} ]] || fail "$a: no die value was shown"
    [[ ${dice[$a]} == "${dice[$b]}" ]] || fail "the dice differ: '${dice[$a]}' and '${dice[$b]}'"
    [[ ${ranking[$a]} == "${ranking[$b]}" ]] ||
        fail "the rankings differ: '${ranking[$a]}' and '${ranking[$b]}'"
    # The winner's line: position 1 and at least 100 points, the name of the one told it won.
    local winner=$a
    [[ ${result[$b]} == 1 ]] && winner=$b
    local s=${seat[$winner]}
    grep -Eq "(^|; )$s ([0-9]+) false 1 ${name[$winner]}; " <<<"${ranking[$a]}" ||
        fail "the ranking does not put ${name[$winner]} (seat $s) first: ${ranking[$a]}"
    local points
    points=$(grep -Eo "(^|; )$s [0-9]+ " <<<"${ranking[$a]}" | awk '{print $NF}')
    ((points >= 100)) || fail "the winner has $points points"
}

# ---- the parts ------------------------------------------------------------------------------

declare -A name
start_cluster
case "$part" in
match)
    name[one]=one name[two]=two
    guest one
    guest two
    expect one 60 '^1,2 numeroConnessioniAttive 2$' "the count of players connected is not 2"
    meet one two
    play_until 600 'both_have_results one two' one two || fail "the match did not reach its end"
    check_outcome one two
    ;;
presence)
    # Each change of the friendship is made while the other player is offline, so that all
    # either one hears of the other comes from signing in and out on its own node.
    name[one]=One name[two]=Two
    new_account one One
    new_account two Two
    stop_cli two
    from=$(lines_of "${cli_out[one]}")
    send one "linking_by_name Two"
    expect one 60 "^1,10 ListaAmico ${id[two]} Two false 3 false\$" "$from" \
        "no entry for Two, offline"
    # Two signs in: its list holds One's request (its own side 1), One online and free.
    sign_in_again two "$(node_of two)" Two two-2
    expect two 60 "^1,10 ListaAmico ${id[one]} One true 1 true\$" \
        "the list at sign-in does not show One's request with One online"
    # One leaves: offline for Two. Then Two accepts; a request with a known answer after it
    # shows that the acceptance has been handled.
    from=$(lines_of "${cli_out[two]}")
    stop_cli one
    expect two 60 "^1,12 LogoutAmico ${id[one]}\$" "$from" "One's leaving was not told (1,12)"
    from=$(lines_of "${cli_out[two]}")
    send two "cambia_stato ${id[one]} 3"
    send two "linking_by_name Nobody"
    expect two 60 '^1,47 msg "No player is called Nobody\."$' "$from" "no answer after cambia_stato"
    # One comes back: its list shows Two online and free; Two is told that One is online.
    from=$(lines_of "${cli_out[two]}")
    sign_in_again one "$(node_of one)" One one-2
    expect one 60 "^1,10 ListaAmico ${id[two]} Two true 3 true\$" \
        "the list at sign-in does not show Two online and free"
    expect two 60 "^1,11 LoginAmico ${id[one]}\$" "$from" "One's return was not told (1,11)"
    expect two 60 "^1,9 LiberoAmico ${id[one]}\$" "$from" "One is not shown free (1,9)"
    # The same the other way round, now that both sides are on.
    from=$(lines_of "${cli_out[one]}")
    stop_cli two
    expect one 60 "^1,12 LogoutAmico ${id[two]}\$" "$from" "Two's leaving was not told (1,12)"
    from=$(lines_of "${cli_out[one]}")
    sign_in_again two "$(node_of two)" Two two-3
    expect two 60 "^1,10 ListaAmico ${id[one]} One true 3 true\$" \
        "the list at sign-in does not show One online and free"
    expect one 60 "^1,11 LoginAmico ${id[two]}\$" "$from" "Two's return was not told (1,11)"
    expect one 60 "^1,9 LiberoAmico ${id[two]}\$" "$from" "Two is not shown free (1,9)"
    ;;
friend_request)
    # Both online: the request and its answer reach the other player at once.
    name[one]=One name[two]=Two
    new_account one One
    new_account two Two
    from=$(lines_of "${cli_out[two]}")
    send one "linking_by_name Two"
    expect two 60 "^1,10 ListaAmico ${id[one]} One true 1 true\$" "$from" \
        "the request did not reach Two (1,10, One online and free)"
    from=$(lines_of "${cli_out[one]}")
    send two "cambia_stato ${id[one]} 3"
    expect one 60 "^1,11 LoginAmico ${id[two]}\$" "$from" "the answer did not show Two online (1,11)"
    expect one 60 "^1,9 LiberoAmico ${id[two]}\$" "$from" "the answer did not show Two free (1,9)"
    ;;
invitation)
    name[one]=one name[two]=two
    guest one
    guest two
    from_one=$(lines_of "${cli_out[one]}")
    from_two=$(lines_of "${cli_out[two]}")
    code="e2e$$"
    send one "invita CREATE:$code"
    expect one 60 "^1,46 codice_invito_ok $code\$" "$from_one" "the code was not confirmed (1,46)"
    send two "invita ADD:$code"
    # A refused code is told at once (1,47): no need to wait for the match.
    expect two 60 '^(1,43 inizia_partita_richiesta|1,47 msg)' "$from_two" "no answer to the code"
    if tail -n +$((from_two + 1)) "${cli_out[two]}" | grep -q '^1,47 msg'; then
        fail "the code was refused: $(tail -n +$((from_two + 1)) "${cli_out[two]}" | grep '^1,47')"
    fi
    check_start one "$from_one" two "$from_two"
    ;;
kill | kill_relay)
    name[one]=One name[two]=Two
    new_account one One
    new_account two Two
    # The node of the player who waits first owns the match.
    if [[ $part == kill ]]; then meet one two; else meet two one; fi
    # A few dice into the match, then node a dies without a word.
    play_until 300 '(($(wc -w <<<"${dice[two]}") >= 6))' one two || fail "the match did not get going"
    from=$(lines_of "${cli_out[two]}")
    kill -KILL "${node_pid[a]}"
    wait "${node_pid[a]}" 2>/dev/null
    echo "node a killed after dice ${dice[two]}"
    s=$(((1 - seat[two])))
    expect two 90 "^2,5 rimosso 1 $s One\$" "$from" "not told that One left (2,5)"
    # The ranking goes by points alone; it marks who left.
    expect two 60 "^2,11 punti_giocatore_finale $s [0-9]+ true [12] One\$" "$from" \
        "no ranking line with One's abandonment"
    expect two 60 "^2,11 punti_giocatore_finale ${seat[two]} [0-9]+ false [12] Two\$" "$from" \
        "no ranking line for Two"
    expect two 60 "^2,14 risultato1 4\$" "$from" "no win by abandonment (2,14 4)"
    wait_log "${node_log[b]}" 60 'cluster: node a is down' || fail "node b did not see node a go"
    # One's pig-cli has lost its node; a new one signs in on node b and finds its account.
    kill "${cli_pid[one]}" 2>/dev/null
    wait "${cli_pid[one]}" 2>/dev/null
    eval "exec ${cli_fd[one]}>&-"
    unset "cli_fd[one]"
    sign_in_again one b One one-on-b
    meet two one
    play_until 600 'both_have_results one two' one two || fail "the match on node b did not end"
    check_outcome one two
    ;;
esac
echo "e2e nodes $part ($nodes node(s)): passed"
exit 0

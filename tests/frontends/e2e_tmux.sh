# Sourced by the tests that drive pig under tmux. Each start gets its own tmux server (own
# socket, added to `sockets`), so that a server shutting down never meets the next; every server
# and the work folder go on exit. The pane is "pig"; `data` is the data folder whose log `fail`
# shows, and `fail_label` (optional) names the part in its first line.
socket=""
sockets=()
work=$(mktemp -d)
data="$work"
fail_label=""
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    for s in "${sockets[@]}"; do tmux -L "$s" -f /dev/null kill-server >/dev/null 2>&1; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL${fail_label:+ ($fail_label)}: $*"
    echo "---- screen"
    tm capture-pane -p -t pig 2>/dev/null
    echo "---- log"
    tail -n 30 "$data/pig.log" 2>/dev/null
    exit 1
}

screen() { tm capture-pane -p -t pig 2>/dev/null; }

# wait_for SECONDS REGEX: until the screen shows the text; wait_gone: until it no longer does.
wait_for() {
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        if screen | grep -Eq -- "$2"; then return 0; fi
        sleep 0.2
    done
    return 1
}
wait_gone() {
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        if ! screen | grep -Eq -- "$2"; then return 0; fi
        sleep 0.2
    done
    return 1
}

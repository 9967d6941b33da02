#!/usr/bin/env bash
# pig-cli against pig-server with one connection per address: B is accepted and closed while A
# holds the only place, and must get its session once A has left, at the next connection check.
#   per_address_limit.sh PIG_SERVER PIG_CLI
set -euo pipefail
server_bin=$1
cli_bin=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until file $1 has a line matching $2, for at most $3 seconds.
wait_for() {
  local deadline=$((SECONDS + $3))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      echo "per_address_limit: no '$2' in $1 after $3 s; it holds:" >&2
      cat "$1" >&2 || true
      return 1
    fi
    sleep 0.1
  done
}

echo '{"limits": {"connections_per_address": 1}}' >"$work/config.json"
"$server_bin" --port 0 --db "$work/pig.sqlite" --config "$work/config.json" 2>"$work/server.log" &
pids+=($!)
wait_for "$work/server.log" "listening on" 20
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -1)

# A holds the only connection until told to quit through its input.
mkfifo "$work/a.in"
"$cli_bin" --server "127.0.0.1:$port" <"$work/a.in" >"$work/a.out" 2>&1 &
pids+=($!)
exec 3>"$work/a.in"
echo "StartGuest Anna" >&3
wait_for "$work/a.out" "^\* session granted" 30

# B is accepted and closed by the server's limit; its attempt must end, not hang.
mkfifo "$work/b.in"
"$cli_bin" --server "127.0.0.1:$port" <"$work/b.in" >"$work/b.out" 2>&1 &
b=$!
pids+=($b)
exec 4>"$work/b.in"
echo "StartGuest Bruno" >&4
wait_for "$work/b.out" "^\* connect failed" 30
if grep -q "^\* session granted" "$work/b.out"; then
  echo "per_address_limit: B was granted a session while A held the only connection" >&2
  exit 1
fi

# A leaves; B's next check (15 s after its first one, then every 5 s) connects again.
echo "quit" >&3
exec 3>&-
wait_for "$work/b.out" "^\* session granted" 60
wait_for "$work/b.out" "1,16 nomeUtente" 30
echo "quit" >&4
exec 4>&-
wait "$b"
echo "B's lines:"
cat "$work/b.out"

#!/usr/bin/env bash
# What an operator meets who gets pig-cli's or pig-server's input wrong: each row runs the
# program and requires its exit status, a text on standard error and, where given, one on
# standard output. Nothing listens on the port pig-cli is pointed at.
#   bad_inputs.sh PIG_CLI PIG_SERVER
set -uo pipefail
cli=${1:?pig-cli binary}
server=${2:?pig-server binary}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A loopback port nobody answers on (bash's /dev/tcp fails to connect).
port=""
for p in 47611 47613 47617 47619 47623 47629; do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[[ -n $port ]] || { echo "bad_inputs: no closed loopback port found" >&2; exit 1; }
addr="127.0.0.1:$port"

failures=0
# row NAME STATUS STDERR_TEXT STDOUT_TEXT INPUT PROGRAM ARGS...
row() {
  local name=$1 want_status=$2 want_err=$3 want_out=$4 input=$5
  shift 5
  printf '%b' "$input" | timeout 60 "$@" >"$work/out" 2>"$work/err"
  local status=$?
  local ok=1
  [[ $status -eq $want_status ]] || ok=0
  if [[ -n $want_err ]]; then grep -qF -- "$want_err" "$work/err" || ok=0
  else [[ ! -s $work/err ]] || ok=0; fi
  if [[ -n $want_out ]]; then grep -qF -- "$want_out" "$work/out" || ok=0; fi
  if ((ok)); then
    echo "ok   $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name: status $status (want $want_status), want '$want_err' on stderr," \
      "'$want_out' on stdout"
    echo "  stderr: $(cat "$work/err")"
    echo "  stdout: $(head -c 600 "$work/out")"
  fi
}

db="$work/server.sqlite"
#   name                         status  standard error                         standard output  input
row version                      0 ""                                           "pig-cli "       "" "$cli" --version
row unknown_option               2 "unknown option or argument: --bogus"        ""               "" "$cli" --server "$addr" --bogus
row unknown_option_no_server     2 "unknown option or argument: --bogus"        ""               "" "$cli" --bogus
row missing_server               2 "--server HOST:PORT is required"             ""               "" "$cli"
row server_without_port          2 "expected HOST:PORT"                         ""               "" "$cli" --server localhost
row server_bad_port              2 "bad port"                                   ""               "" "$cli" --server localhost:99999
row negative_linger              2 "--linger"                                   ""               "" "$cli" --server "$addr" --linger -1
row nothing_to_send              0 ""                                           "* closed"      "" "$cli" --server "$addr" --linger 0.2
row help_lists_the_requests      0 ""                                           "  roll"         "help\n" "$cli" --server "$addr" --linger 0.2
row wait_not_a_number            1 "wait: expected a number of seconds, got 'x'" ""             "wait x\n" "$cli" --server "$addr" --linger 0.2
row wait_negative                1 "got '-2'"                                   ""               "wait -2\n" "$cli" --server "$addr" --linger 0.2
row wait_without_seconds         1 "wait: usage: wait SECONDS"                  ""               "wait\n" "$cli" --server "$addr" --linger 0.2
row unknown_request              1 "unknown request: bogus"                     ""               "bogus 1\n" "$cli" --server "$addr" --linger 0.2
row unterminated_quote           1 "unterminated single quote"                  ""               "login_guest 'Anna\n" "$cli" --server "$addr" --linger 0.2
row no_server_reachable          1 "not sent: StartGuest Anna; roll"            ""               "StartGuest Anna\nroll\n" "$cli" --server "$addr" --linger 0.5
row no_server_last_line_unended  1 "not sent: entra_in_scatto"                  ""               "entra_in_scatto" "$cli" --server "$addr" --linger 0.5
row server_bind_not_an_address   2 "--bind: 'notanaddress' is not a valid"      ""               "" "$server" --port 0 --db "$db" --bind notanaddress
row server_bind_host_name        2 "is not a valid IPv4 or IPv6 address"        ""               "" "$server" --port 0 --db "$db" --bind localhost

if [[ -e $db ]]; then
  failures=$((failures + 1))
  echo "FAIL a refused pig-server command line made its database"
fi
if ((failures)); then
  echo "bad_inputs: $failures row(s) failed" >&2
  exit 1
fi

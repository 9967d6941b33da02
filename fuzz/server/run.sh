#!/usr/bin/env bash
# Fuzzes what the server reads (frame reader, client payloads, hub) for N seconds (default 60)
# and merges new coverage into corpus/. See ../run_target.sh.
exec bash "$(dirname "$0")/../run_target.sh" server fuzz_server_stream "${1:-60}" -max_len=65536

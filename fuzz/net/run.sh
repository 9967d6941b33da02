#!/usr/bin/env bash
# Fuzzes the payload parsers, the block reader and the text codec for N seconds (default 60)
# and merges new coverage into corpus/. See ../run_target.sh.
exec bash "$(dirname "$0")/../run_target.sh" net fuzz_net_payload "${1:-60}" -max_len=65536

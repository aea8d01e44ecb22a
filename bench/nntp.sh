#!/usr/bin/env bash
# XOVER of 100,000 overview lines from a private INN on 127.0.0.1: our NNTP client into a counting
# sink against the same XOVER on one plain connection read to "." with no parsing. The articles are
# posted once, outside the timing; runs alternate and the medians are compared (PIVORA_BENCH_ROUNDS,
# default 5). Needs root and INN (scripts/bench.sh unpacks it). Last line:
#   nntp: xover 100000 lines ours X ms, raw Y ms, ratio R        (R = raw / ours; goal >= 0.8)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN="$BUILD/bin/bench_nntp"
[ -x "$BIN" ] || { echo "nntp: $BIN missing; run scripts/bench.sh nntp" >&2; exit 2; }
echo "nntp: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
"$BIN" "${PIVORA_NNTP_LINES:-100000}" "${PIVORA_BENCH_ROUNDS:-5}"

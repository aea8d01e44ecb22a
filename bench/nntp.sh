#!/usr/bin/env bash
# XOVER of 100,000 overview lines: our NNTP client into a counting sink against a raw socket reader
# that sends the same commands and reads the reply to its "." with no parsing; both with the same
# socket options, both timed from the XOVER sent to its "." read. Against two servers holding the
# same articles (added once, outside the timing): a private INN on 127.0.0.1, the real-server
# check, and the test support's in-memory responder, which serves at memory speed (each timing
# there is ten XOVERs in a row, both sides alike; goal there: ours >= 0.8 x raw). Runs alternate and the medians are compared (PIVORA_BENCH_ROUNDS, default 5).
# Needs root and INN (scripts/bench.sh unpacks it). Last line:
#   nntp: xover 100000 lines ours X ms, raw Y ms, ratio R, in-memory ours X2 ms, raw Y2 ms (M MB/s), ratio R2
#   (R = raw / ours from INN, R2 the same from the responder; goal R2 >= 0.8)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN="$BUILD/bin/bench_nntp"
[ -x "$BIN" ] || { echo "nntp: $BIN missing; run scripts/bench.sh nntp" >&2; exit 2; }
echo "nntp: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
"$BIN" "${PIVORA_NNTP_LINES:-100000}" "${PIVORA_BENCH_ROUNDS:-5}"

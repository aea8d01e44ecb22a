#!/usr/bin/env bash
# The download job's article phase: 200 MB of yEnc sets (20 sets of 50 parts), our whole job
# (XOVER, then each set fetched, joined and decoded into fresh folders) against a raw socket reader
# sending the same ARTICLE <id> commands one at a time on one connection and reading each reply to
# "." with no decoding; both with the same socket options, both timed as wall time in one process.
# Against two servers holding the same articles (added once, outside the timing): a private INN on
# 127.0.0.1, the real-server check, and the test support's in-memory responder, which serves at
# memory speed (goal there: ours >= 0.8 x raw). Runs alternate and the medians are compared
# (PIVORA_BENCH_ROUNDS, default 3). Needs root and INN (scripts/bench.sh unpacks it). Last line:
#   download: 200 MB ours X ms, raw Y ms, ratio R, in-memory ours X2 ms, raw Y2 ms (M MB/s), ratio R2
#   (R = raw / ours from INN, R2 the same from the responder; goal R2 >= 0.8)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN="$BUILD/bin/bench_download"
[ -x "$BIN" ] || { echo "download: $BIN missing; run scripts/bench.sh download" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "download: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
"$BIN" "$work" "${PIVORA_BENCH_ROUNDS:-3}"

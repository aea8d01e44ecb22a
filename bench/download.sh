#!/usr/bin/env bash
# The download job's article phase: 200 MB of yEnc sets (20 sets of 50 parts) from a private INN on
# 127.0.0.1, fetched, joined and decoded by our job into fresh folders, against the same ARTICLE <id>
# commands sent one at a time on a plain connection and read to "." with no decoding. Runs alternate
# and the medians are compared (PIVORA_BENCH_ROUNDS, default 3). Needs root and INN
# (scripts/bench.sh unpacks it). Last line:
#   download: 200 MB ours X ms, raw Y ms, ratio R        (R = raw / ours; goal >= 0.8)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN="$BUILD/bin/bench_download"
[ -x "$BIN" ] || { echo "download: $BIN missing; run scripts/bench.sh download" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "download: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
"$BIN" "$work" "${PIVORA_BENCH_ROUNDS:-3}"

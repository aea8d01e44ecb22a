#!/usr/bin/env bash
# 300,000 groups from a LIST reply (fake server on loopback) to the filled, shown newsgroup window,
# offscreen. Run through scripts/bench.sh grouplist. GROUPLIST_BENCH_COUNT changes the number.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi
"$BUILD/bin/bench_grouplist" "${GROUPLIST_BENCH_COUNT:-300000}"

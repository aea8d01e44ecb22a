#!/usr/bin/env bash
# The download history against SQLite: 1,000,000 adds, then 1,000,000 finds of random message-ids.
# Run through scripts/bench.sh history (which builds build-bench/). HISTORY_BENCH_COUNT changes N.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/bin/bench_history" "$work" "${HISTORY_BENCH_COUNT:-1000000}"

#!/usr/bin/env bash
# The download job's header phase: 1,000,000 synthetic overview lines through the history filter
# (a real store of 200,000 ids) and the multi-part grouping. Run through scripts/bench.sh grouping
# (which builds build-bench/). GROUPING_BENCH_LINES changes the count.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "grouping: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
"$BUILD/bin/bench_grouping" "$work" "${GROUPING_BENCH_LINES:-1000000}"

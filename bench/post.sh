#!/usr/bin/env bash
# The post job on one file (100 MiB unless POST_BENCH_MIB says otherwise) to a fake server on
# loopback that drops what it gets. Run through scripts/bench.sh post.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
"$BUILD/bin/bench_post" "${POST_BENCH_MIB:-100}"

#!/usr/bin/env bash
# Runs one benchmark (or all): scripts/bench.sh [name ...]
# Each benchmark lives in bench/<name>.sh and prints its summary as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
# The news benches' private server and the web grab bench's peer: unpacked, never installed.
scripts/unpack.sh "${PIVORA_BENCH_BUILD:-build-bench}/peers/inn2" inn2 inn2-inews
scripts/unpack.sh "${PIVORA_BENCH_BUILD:-build-bench}/peers/nginx" nginx
PIVORA_BUILD=${PIVORA_BENCH_BUILD:-build-bench} scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DPIVORA_BENCH=ON -DPIVORA_TESTS=OFF
export PIVORA_BENCH_BUILD=${PIVORA_BENCH_BUILD:-build-bench}
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in bench/*.sh; do [ -e "$f" ] && names+=("$(basename "$f" .sh)"); done
fi
[ ${#names[@]} -gt 0 ] || { echo "no benchmarks yet"; exit 0; }
for n in "${names[@]}"; do
  [ -f "bench/$n.sh" ] || { echo "unknown benchmark: $n" >&2; exit 2; }
  bash "bench/$n.sh"
done

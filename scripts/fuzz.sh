#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while (not part of CI).
# Usage: scripts/fuzz.sh [seconds-per-target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
SECS=${1:-60}; shift || true
BUILD=build-fuzz
# The libraries under test are instrumented too (coverage for the fuzzer, ASan/UBSan for faults),
# not only the fuzz target's own file; undefined behaviour stops the run like a crash.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIVORA_FUZZ=ON -DPIVORA_TESTS=OFF -DPIVORA_SANITIZE=fuzzer-no-link,address,undefined \
  "-DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION" >/dev/null
cmake --build "$BUILD" --target fuzz_all
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$BUILD"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi
status=0
for t in "${targets[@]}"; do
  corpus="$BUILD/corpus/$t"; mkdir -p "$corpus" "$BUILD/crashes/$t"
  seeds=()
  [ -d "fuzz/seeds/${t#fuzz_}" ] && seeds=("fuzz/seeds/${t#fuzz_}")
  echo "== $t ($SECS s)"
  if ! "$BUILD/fuzz/$t" -max_total_time="$SECS" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$BUILD/crashes/$t/" "$corpus" "${seeds[@]}" 2>"$BUILD/$t.log"; then
    echo "   FAILED: see $BUILD/$t.log and $BUILD/crashes/$t/"; status=1
  else
    tail -n 1 "$BUILD/$t.log"
  fi
done
exit $status

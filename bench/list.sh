#!/usr/bin/env bash
# Fills the thumbnail list (offscreen) with a made folder of 10,000 small pictures, once by extension
# and once by contents (every file's first bytes read), first on the machine as it is and then with
# every core busy (one spinning process per core, started here and ended by their process ids).
# Run through scripts/bench.sh list. LIST_BENCH_COUNT changes the number of files. The last line is
# the by-contents run under load.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
n=${LIST_BENCH_COUNT:-10000}
work=$(mktemp -d)
busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
# Small JFIF headers: named .jpg for the run by extension, and .dat for the run by contents, where
# the extension admits nothing and every file's first bytes must be read.
mkdir "$work/ext" "$work/contents"
for ((i = 0; i < n; i++)); do
  printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9' >"$work/ext/p$i.jpg"
  printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9' >"$work/contents/p$i.dat"
done
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi
# Warm-up runs so that the timed runs find the folders in the page cache.
"$BUILD/bin/bench_list" "$work/ext" extension >/dev/null
"$BUILD/bin/bench_list" "$work/contents" contents >/dev/null
printf 'by extension: '; "$BUILD/bin/bench_list" "$work/ext" extension
printf 'by contents: '; "$BUILD/bin/bench_list" "$work/contents" contents

cores=$(nproc)
for ((i = 0; i < cores; i++)); do
  (while :; do :; done) &
  busy+=($!)
done
printf 'by extension, %d cores busy: ' "$cores"; "$BUILD/bin/bench_list" "$work/ext" extension
printf 'by contents, %d cores busy: ' "$cores"; "$BUILD/bin/bench_list" "$work/contents" contents
stop_busy

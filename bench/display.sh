#!/usr/bin/env bash
# Selection to first paint in the main window's viewer (offscreen): a 12 MP photo-like JPEG (made by
# bench_jpeg) and the same picture as a 12 MP PNG, selected in turn in the thumbnail list, RUNS times
# each; medians per file, centred at 100 % and fitted to the window, every selection decoded cold.
# The summary takes the slower mode of each file. Then the next picture: in a folder of 20 12 MP
# JPEGs (copies of 4 distinct photo-like ones), the selection moved to the next file 1 s after the
# previous one was painted, to the new picture's first paint; median of RUNS steps. Last line:
#   display: jpeg X ms, png Y ms, next Z ms
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
RUNS=${RUNS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pictures" "$work/src" "$work/next"
"$BUILD/bin/bench_jpeg" make "$work/src" 1 >/dev/null
mv "$work/src/picture0.jpg" "$work/pictures/photo.jpg"
"$BUILD/bin/bench_display" png "$work/pictures/photo.jpg" "$work/pictures/photo.png"
echo "files: photo.jpg $(du -h "$work/pictures/photo.jpg" | cut -f1), photo.png $(du -h "$work/pictures/photo.png" | cut -f1), 4000 x 3000"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
out=$(QT_QPA_PLATFORM=offscreen "$BUILD/bin/bench_display" run "$RUNS" "$work/pictures/photo.jpg" "$work/pictures/photo.png" 2>/dev/null)
echo "$out" | grep -v '^summary:'
read -r _ jpeg png <<<"$(echo "$out" | grep '^summary:')"
"$BUILD/bin/bench_jpeg" make "$work/src" 4 >/dev/null
for i in $(seq 0 19); do cp "$work/src/picture$((i % 4)).jpg" "$work/next/n$(printf %02d "$i").jpg"; done
out=$(QT_QPA_PLATFORM=offscreen "$BUILD/bin/bench_display" next "$RUNS" "$work"/next/*.jpg 2>/dev/null)
echo "$out" | grep -v '^summary:'
read -r _ next <<<"$(echo "$out" | grep '^summary:')"
echo "display: jpeg $jpeg ms, png $png ms, next $next ms"

#!/usr/bin/env bash
# The slide show: photo-like 16:9 12 MP JPEGs (4608 x 2592, made by bench_jpeg).
# X: every transition over the whole 1920 x 1080 screen, from black to one of them fitted there
# beforehand; 1000 / the slowest effect's mean frame time over 60 frames on one thread.
# Y: a show over 12 distinct files on a 1920 x 1080 screen (Xvfb), stepped back one slide at a time
# (so never a slide decoded ahead): the median time from the key to the fitted picture on screen.
# Then a show started over 10,000 selected paths: the click to its window up. Last line:
#   slideshow: slowest transition X fps, next picture ready in Y ms
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/bin/bench_jpeg" make "$work" 12 4608 2592 >/dev/null
echo "files: 12 x 4608 x 2592 JPEG, $(du -ch "$work"/*.jpg | tail -1 | cut -f1)"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
out=$(QT_QPA_PLATFORM=offscreen "$BUILD/bin/bench_slideshow" effects "$work/picture0.jpg" 2>/dev/null)
echo "$out" | grep -v '^summary:'
read -r _ fps <<<"$(echo "$out" | grep '^summary:')"
out=$(QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$BUILD/bin/bench_slideshow" next "$work"/picture*.jpg 2>/dev/null)
echo "$out" | grep -v '^summary:'
read -r _ next <<<"$(echo "$out" | grep '^summary:')"
out=$(QT_QPA_PLATFORM=offscreen "$BUILD/bin/bench_slideshow" start 10000 2>/dev/null)
echo "show's window up with 10000 paths selected: $(echo "$out" | grep '^summary:' | cut -d' ' -f2) ms (median of 11)"
echo "slideshow: slowest transition $fps fps, next picture ready in $next ms"

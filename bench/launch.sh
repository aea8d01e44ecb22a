#!/usr/bin/env bash
# Launch to the first paint, as a user meets it: the installed program started on a desktop of its
# own (Xvfb with openbox) with a file argument, a 4000 x 3000 JPEG and the same picture as PNG;
# "painted" is read from screen grabs (the picture's colours cover 90 % of what they cover once it
# has settled), never from the program's own reports; medians of RUNS starts. Then the next picture:
# started on the first of 20 such JPEGs, Right pressed 19 times, the median step to its paint, and
# the program's resident memory from /proc after the steps. Last line:
#   launch: jpeg X ms, png Y ms, next Z ms, rss W MB
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
RUNS=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
PIVORA_BUILD="$BUILD" scripts/install.sh "$work/install" >/dev/null
reg="$work/install/pivora-reg"
# A new user who has turned the tips off and answered the update question, so nothing stands over
# the picture and the keys reach the main window.
"$reg" set-dword 'HKCU\Software\Pivora\Tips' ShowOnStartup 0
"$reg" set-dword 'HKCU\Software\Pivora\Preferences\General' AskDownload 1
"$BUILD/bin/bench_launch" make "$work/pictures"
# One start before the measured ones, as a user's very first: the media framework builds its plugin
# registry in the cache folder once.
"$BUILD/bin/bench_launch" run "$work/install/pivora" 1 "$work/pictures/launch.jpg" >/dev/null
echo "files: launch.jpg $(du -h "$work/pictures/launch.jpg" | cut -f1), launch.png $(du -h "$work/pictures/launch.png" | cut -f1), 4000 x 3000"
out=$("$BUILD/bin/bench_launch" run "$work/install/pivora" "$RUNS" "$work/pictures/launch.jpg")
echo "$out" | grep -v '^summary:' | sed 's/^/jpeg /'
read -r _ jpeg <<<"$(echo "$out" | grep '^summary:')"
out=$("$BUILD/bin/bench_launch" run "$work/install/pivora" "$RUNS" "$work/pictures/launch.png")
echo "$out" | grep -v '^summary:' | sed 's/^/png /'
read -r _ png <<<"$(echo "$out" | grep '^summary:')"
out=$("$BUILD/bin/bench_launch" next "$work/install/pivora" "$work/pictures/next")
echo "$out" | grep -v '^summary:'
read -r _ next rss <<<"$(echo "$out" | grep '^summary:')"
echo "launch: jpeg $jpeg ms, png $png ms, next $next ms, rss $rss MB"

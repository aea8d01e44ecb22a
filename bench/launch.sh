#!/usr/bin/env bash
# Launch to the first paint, as a user meets it, ours against qimgv (Debian's) by the same rule and
# the same code (bench_launch): the viewer started on a desktop of its own (Xvfb 1280 x 1024 with
# openbox) with a file argument; "painted" is read from screen grabs (the picture's colours cover
# 90 % of what they cover once it has settled), never from the viewer's own reports; each start
# timed by wall clock from the spawn to the first grab that shows it. Files, all 4000 x 3000:
# launch.jpg and launch.png, flat coloured quarters (light files: a few hundred KB, far less than
# a photo of the size), and photo.jpg and photo.png, the same quarters under sensor-like noise (a
# photo's weight and decoding cost). Per file, RUNS starts of each viewer, order alternating;
# medians. Each viewer has one untimed first start before (the media framework's plugin registry,
# qimgv's settings), and each start finds no thumbnail cache of an earlier one.
# Then the next picture, on a desktop of 1600 x 1000: started on the first of 20 photo-like JPEGs,
# Right pressed 19 times, the median step to its paint, and the viewer's resident memory from /proc
# after the steps; ours and qimgv alike. Wall times on a shared machine: read the ratios.
# Goals: photo jpeg and photo png <= 0.9 x qimgv; next <= qimgv. Last line:
#   launch: jpeg X ms, png Y ms, next Z ms, rss W MB, photo jpeg A ms, photo png B ms,
#     qimgv jpeg C ms, png D ms, photo jpeg E ms, photo png F ms, next G ms, rss H MB,
#     ratio photo jpeg A/E, photo png B/F, next Z/G
# (one line; X, Y, Z, W as before, the new figures after them)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
RUNS=${RUNS:-5}
QIMGV=$(command -v qimgv) || { echo "qimgv missing (Debian package qimgv)" >&2; exit 1; }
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
B="$BUILD/bin/bench_launch"
P="$work/pictures"
"$B" make "$P"
ours="$work/install/pivora"
# One start of each before the measured ones, as a user's very first: the media framework builds
# its plugin registry in the cache folder once, qimgv writes its settings.
"$B" run "$ours" 1 "$P/launch.jpg" >/dev/null
"$B" run "$QIMGV" 1 "$P/launch.jpg" >/dev/null
echo "files: launch.jpg $(du -h "$P/launch.jpg" | cut -f1), launch.png $(du -h "$P/launch.png" | cut -f1)," \
     "photo.jpg $(du -h "$P/photo.jpg" | cut -f1), photo.png $(du -h "$P/photo.png" | cut -f1), 4000 x 3000;" \
     "load $(cut -d' ' -f1-3 /proc/loadavg)"
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A result
for file in launch.jpg launch.png photo.jpg photo.png; do
  o=(); q=()
  for r in $(seq "$RUNS"); do
    if [ $((r % 2)) -eq 1 ]; then order="ours qimgv"; else order="qimgv ours"; fi
    for who in $order; do
      if [ "$who" = ours ]; then prog=$ours; else prog=$QIMGV; fi
      read -r _ ms <<<"$("$B" run "$prog" 1 "$P/$file" | grep '^summary:')"
      if [ "$who" = ours ]; then o+=("$ms"); else q+=("$ms"); fi
    done
  done
  echo "$file: ours ${o[*]} ms; qimgv ${q[*]} ms"
  result[ours:$file]=$(median "${o[@]}"); result[qimgv:$file]=$(median "${q[@]}")
done
for who in ours qimgv; do
  if [ "$who" = ours ]; then prog=$ours; else prog=$QIMGV; fi
  out=$("$B" next "$prog" "$P/next")
  echo "$out" | grep -v '^summary:' | sed "s/^/$who next /"
  read -r _ step rss <<<"$(echo "$out" | grep '^summary:')"
  result[$who:next]=$step; result[$who:rss]=$rss
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "launch: jpeg ${result[ours:launch.jpg]} ms, png ${result[ours:launch.png]} ms, next ${result[ours:next]} ms, rss ${result[ours:rss]} MB," \
     "photo jpeg ${result[ours:photo.jpg]} ms, photo png ${result[ours:photo.png]} ms," \
     "qimgv jpeg ${result[qimgv:launch.jpg]} ms, png ${result[qimgv:launch.png]} ms, photo jpeg ${result[qimgv:photo.jpg]} ms," \
     "photo png ${result[qimgv:photo.png]} ms, next ${result[qimgv:next]} ms, rss ${result[qimgv:rss]} MB," \
     "ratio photo jpeg $(ratio "${result[ours:photo.jpg]}" "${result[qimgv:photo.jpg]}")," \
     "photo png $(ratio "${result[ours:photo.png]}" "${result[qimgv:photo.png]}"), next $(ratio "${result[ours:next]}" "${result[qimgv:next]}")"

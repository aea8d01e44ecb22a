#!/usr/bin/env bash
# 150-px thumbnails of 200 JPEGs of 12 MP, cold (no disk cache), each contender as whole
# processes with as many running at once as our pool has workers, interleaved in one run; each
# timed by wall clock from its first process's start to its last one's end; medians of RUNS runs:
#   ours   bench_thumbs (the thumbnail decoder and its worker pool, one process for all 200). The
#          pool has one worker per core the process may run on, less one left to the window's
#          thread: an untimed first run reads its "workers N", printed below; ours writes no
#          disk cache
#   vips   vipsthumbnail --size 150, the files shared out evenly among N invocations (so that N
#          run at once), spread with xargs -P N; its JPEGs go
#          into a folder beside the pictures (the file system where ours would keep its disk
#          cache by default, in the pictures' folder)
#   magick convert -define jpeg:size=300x300 -thumbnail 150x150, one file per process, xargs -P N
# The 200 files are copies of 8 distinct photo-like pictures (made by bench_jpeg): decoding costs
# the same per file, and making 200 distinct 12 MP pictures would take minutes. Last line:
#   thumbs: 200 files in X ms, vips Y ms, magick Z ms, ratio vs vips R, ours peak P MB
# (R = X / Y; goal R <= 0.67, ours at least 1.5 x as fast as vips. P: the largest peak resident
# memory of our process over the runs, from its own VmHWM)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN=$BUILD/bin/bench_thumbs
RUNS=${RUNS:-3}
COUNT=${COUNT:-200}
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (libvips-tools)" >&2; exit 1; }
# Debian's ImageMagick by its own name: a "convert" earlier on PATH may be something else.
MAGICK=$(command -v convert-im6.q16 || command -v convert || true)
[ -n "$MAGICK" ] || { echo "convert missing (imagemagick)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/in" "$work/vips" "$work/magick"
"$BUILD/bin/bench_jpeg" make "$work/src" 8
for i in $(seq 0 $((COUNT - 1))); do cp "$work/src/picture$((i % 8)).jpg" "$work/in/p$i.jpg"; done
files=("$work"/in/*.jpg)
echo "files: ${#files[@]} x 4000 x 3000, $(du -sh "$work/in" | cut -f1) in all, $(nproc) cores"
for f in "${files[@]}"; do cat "$f" >/dev/null; done  # everyone starts from the page cache

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Untimed: the pool's worker count, which the peers get as their number of processes.
P=$("$BIN" 150 "${files[@]:0:2}" 2>&1 | sed -n 's/.*workers \([0-9]*\).*/\1/p')
[ -n "$P" ] || { echo "bench_thumbs gave no worker count" >&2; exit 1; }
[ "$(stat -c %d "$work/in")" = "$(stat -c %d "$work/vips")" ] || { echo "vips output on another file system" >&2; exit 1; }
echo "workers $P (ours' pool; vips and magick get $P processes at once)"
ours=(); vips=(); magick=(); peak=0
for r in $(seq "$RUNS"); do
  # Rotate who goes first, so no one always meets a warmer machine.
  case $((r % 3)) in
    1) order="ours vips magick" ;;
    2) order="vips magick ours" ;;
    *) order="magick ours vips" ;;
  esac
  for who in $order; do
    rm -f "$work"/vips/* "$work"/magick/*
    t0=$(now)
    case $who in
      ours) "$BIN" 150 "${files[@]}" 2>"$work/ours.log"; ours+=($(( $(now) - t0 ))); cat "$work/ours.log"
            kb=$(sed -n 's/.*peak \([0-9]*\) kB.*/\1/p' "$work/ours.log"); if [ "${kb:-0}" -gt "$peak" ]; then peak=$kb; fi ;;
      vips) printf '%s\n' "${files[@]}" | xargs -P "$P" -n "$(( (${#files[@]} + P - 1) / P ))" vipsthumbnail --size 150 -o "$work/vips/%s.jpg"
            vips+=($(( $(now) - t0 ))) ;;
      magick) printf '%s\n' "${files[@]}" | xargs -P "$P" -I{} sh -c \
                '"$3" -define jpeg:size=300x300 "$1" -thumbnail 150x150 "$2/$(basename "$1")"' _ {} "$work/magick" "$MAGICK"
              magick+=($(( $(now) - t0 ))) ;;
    esac
    if [ "$who" != ours ]; then
      made=$(ls "$work/$who" | wc -l)
      [ "$made" -eq "${#files[@]}" ] || { echo "$who made $made files" >&2; exit 1; }
    fi
  done
done
x=$(median "${ours[@]}"); y=$(median "${vips[@]}"); z=$(median "${magick[@]}")
ms() { awk -v t="$1" 'BEGIN {printf "%.0f", t / 1e6}'; }
ratio=$(awk -v a="$x" -v b="$y" 'BEGIN {printf "%.2f", a / b}')
echo "thumbs: ${#files[@]} files in $(ms "$x") ms, vips $(ms "$y") ms, magick $(ms "$z") ms, ratio vs vips $ratio, ours peak $((peak / 1024)) MB"

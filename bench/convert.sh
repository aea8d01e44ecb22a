#!/usr/bin/env bash
# 96 photo-like 12 MP JPEGs converted to PNG, each contender as whole processes over every core,
# interleaved in one run; medians of RUNS runs:
#   ours   bench_convert (the batch dialog's engine headless: one worker per core, default options:
#          deflate level 6, each row's filter chosen from all five as libpng chooses it)
#   vips   vips pngsave --compression 6 --filter all (the same level and filters), one file per
#          process, VIPS_CONCURRENCY=1, spread with xargs -P nproc
# The files are copies of the 8 pictures bench_jpeg makes. Outputs go to the bench build folder
# (not a temporary folder that may be a small tmpfs) and are deleted after each run; every timing
# ends with sync. Last line:
#   convert: 96 files to PNG ours X ms, vips Y ms, speed-up vs vips R, output ours A MB vips B MB, peak P MB
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN=$BUILD/bin/bench_convert
RUNS=${RUNS:-3}
COUNT=${COUNT:-96}
command -v vips >/dev/null || { echo "vips missing (libvips-tools)" >&2; exit 1; }
case $BUILD in /*) root=$BUILD ;; *) root=$PWD/$BUILD ;; esac    # the build folder may be given whole
work=$(mktemp -d "$root/convert.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/in" "$work/ours" "$work/vips"
"$BUILD/bin/bench_jpeg" make "$work/src" 8
for i in $(seq 0 $((COUNT - 1))); do cp "$work/src/picture$((i % 8)).jpg" "$work/in/p$i.jpg"; done
files=("$work"/in/*.jpg)
echo "files: ${#files[@]} x 4000 x 3000, $(du -sh "$work/in" | cut -f1) in all, $(nproc) cores"
for f in "${files[@]}"; do cat "$f" >/dev/null; done

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
P=$(nproc)
ours=(); vips=(); peak=0; sizeOurs=0; sizeVips=0
for r in $(seq "$RUNS"); do
  if [ $((r % 2)) -eq 1 ]; then order="ours vips"; else order="vips ours"; fi
  for who in $order; do
    rm -f "$work"/ours/* "$work"/vips/*
    sync
    t0=$(now)
    case $who in
      ours) "$BIN" "$work/ours" "${files[@]}" 2>"$work/ours.log"; sync; ours+=($(( $(now) - t0 ))); cat "$work/ours.log"
            kb=$(sed -n 's/.*peak \([0-9]*\) kB.*/\1/p' "$work/ours.log"); if [ "${kb:-0}" -gt "$peak" ]; then peak=$kb; fi ;;
      vips) printf '%s\n' "${files[@]}" | VIPS_CONCURRENCY=1 xargs -P "$P" -I{} sh -c \
              'vips pngsave "$1" "$2/$(basename "$1" .jpg).png" --compression 6 --filter all' _ {} "$work/vips"
            sync; vips+=($(( $(now) - t0 ))) ;;
    esac
    made=$(ls "$work/$who" | wc -l)
    [ "$made" -eq "${#files[@]}" ] || { echo "$who made $made files" >&2; exit 1; }
    bands=$(vipsheader -f bands "$work/$who/p0.png"); fmt=$(vipsheader -f format "$work/$who/p0.png")
    [ "$bands" = 3 ] && case "$fmt" in *uchar*|*UCHAR*) true ;; *) false ;; esac ||
      { echo "$who wrote $bands bands of $fmt" >&2; exit 1; }
    kb=$(du -sk "$work/$who" | cut -f1)
    if [ "$who" = ours ]; then sizeOurs=$kb; else sizeVips=$kb; fi
  done
done
x=$(median "${ours[@]}"); y=$(median "${vips[@]}")
ms() { awk -v t="$1" 'BEGIN {printf "%.0f", t / 1e6}'; }
ratio=$(awk -v a="$x" -v b="$y" 'BEGIN {printf "%.2f", b / a}')
echo "convert: ${#files[@]} files to PNG ours $(ms "$x") ms, vips $(ms "$y") ms, speed-up vs vips $ratio, output ours $((sizeOurs / 1024)) MB vips $((sizeVips / 1024)) MB, peak $((peak / 1024)) MB"

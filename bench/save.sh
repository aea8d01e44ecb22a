#!/usr/bin/env bash
# Our JPEG writer against libjpeg-turbo's cjpeg on the same 12 photo-like 12 MP PPMs, both as whole
# processes, alternating who goes first; medians of RUNS runs of CPU time (user + system, from
# wait4, as bench/jpeg.sh measures), both started by bench_jpeg time. Both write quality 90, 4:2:0,
# baseline, integer DCT, no Huffman optimisation, without fsync, and give libjpeg-turbo the rows as
# they are read (cjpeg its PPM reader's, ours the batch conversion's: encodePictureFileAsJpeg reads
# the map in bands of about 256 KiB and hands the red-green-blue rows to the library's own colour
# conversion, no bitmap between), so both write the same bytes. Our program does the whole set in
# one process (its start, about 10 ms for Qt's libraries, is shared by the 12 files); cjpeg takes one
# file per process (about 1 ms each). Last line:
#   save: jpeg ours X ms, cjpeg Y ms, size within S %, ratio R      (R = Y / X, goal R >= 1.0)
set -euo pipefail
cd "$(dirname "$0")/.."
B=${PIVORA_BENCH_BUILD:-build-bench}/bin
RUNS=${RUNS:-5}
COUNT=${COUNT:-12}
CJPEG=$(command -v cjpeg) || { echo "cjpeg missing (libjpeg-turbo-progs)" >&2; exit 1; }
DJPEG=$(command -v djpeg)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/ours" "$work/cjpeg"
"$B/bench_jpeg" make "$work/in" "$COUNT"
for f in "$work"/in/*.jpg; do "$DJPEG" -pnm -outfile "${f%.jpg}.ppm" "$f"; rm "$f"; done
files=("$work"/in/*.ppm)
n=${#files[@]}
echo "files: $n x 4000 x 3000 PPM, $(du -sh "$work/in" | cut -f1) in all; load $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "${files[@]}"; do cat "$f" >/dev/null; done

cpu() { "$B/bench_jpeg" time "$@" | cut -d' ' -f1; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v t="$1" -v n="$2" 'BEGIN {printf "%.1f", t / n / 1000}'; }

ours=(); theirs=()
for r in $(seq "$RUNS"); do
  for who in $( ((r % 2)) && echo "ours cjpeg" || echo "cjpeg ours"); do
    if [ "$who" = ours ]; then
      ours+=($(cpu "$B/bench_save" encode "$work/ours" "${files[@]}"))
    else
      t=0
      for f in "${files[@]}"; do
        b=$(basename "${f%.ppm}")
        t=$((t + $(cpu "$CJPEG" -quality 90 -sample 2x2 -dct int -outfile "$work/cjpeg/$b.jpg" "$f")))
      done
      theirs+=($t)
    fi
  done
done
a=$(median "${ours[@]}"); b=$(median "${theirs[@]}")
so=$(du -cb "$work"/ours/*.jpg | tail -1 | cut -f1); st=$(du -cb "$work"/cjpeg/*.jpg | tail -1 | cut -f1)
within=$(awk -v a="$so" -v b="$st" 'BEGIN {d = (a - b) / b * 100; if (d < 0) d = -d; printf "%.2f", d}')
ratio=$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", b / a}')
same=identical
for f in "$work"/cjpeg/*.jpg; do cmp -s "$f" "$work/ours/$(basename "$f")" || same=different; done
echo "sizes: ours $so bytes, cjpeg $st bytes ($same files); runs ours ${ours[*]} us, cjpeg ${theirs[*]} us; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "save: jpeg ours $(ms "$a" "$n") ms, cjpeg $(ms "$b" "$n") ms, size within ${within} %, ratio ${ratio}"

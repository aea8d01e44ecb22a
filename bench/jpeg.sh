#!/usr/bin/env bash
# LoadJPEG at 1/1, 1/2, 1/4 and 1/8 against libjpeg-turbo's djpeg -scale M/8 on the same
# 12 MP JPEGs, both as whole processes, interleaved in one run; medians of RUNS runs.
# Our process decodes the whole set (its bitmap is reused from file to file, as the viewer's
# is); djpeg decodes one file per process, as it must. Last line:
#   jpeg: 1/1 A ms (djpeg B), 1/2 ..., 1/4 ..., 1/8 ..., worst ratio R
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${PIVORA_BENCH_BUILD:-build-bench}/bin/bench_jpeg
RUNS=${RUNS:-7}
COUNT=${COUNT:-4}
command -v djpeg >/dev/null || { echo "djpeg missing (libjpeg-turbo-progs)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BIN" make "$work" "$COUNT"
files=("$work"/*.jpg)
echo "files: ${#files[@]} x 4000 x 3000, $(du -sh "$work" | cut -f1) in all"
for f in "${files[@]}"; do cat "$f" >/dev/null; done  # both start from the page cache

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

line="jpeg:"
worst=0
for s in 0 1 2 3; do
  m=$((8 >> s))
  ours=(); theirs=()
  for r in $(seq "$RUNS"); do
    # Alternate who goes first, so neither always meets a warmer machine.
    for who in $( ((r % 2)) && echo "ours djpeg" || echo "djpeg ours"); do
      t0=$(now)
      if [ "$who" = ours ]; then
        "$BIN" decode "$s" "${files[@]}"
        ours+=($(( $(now) - t0 )))
      else
        for f in "${files[@]}"; do djpeg -scale "$m/8" -outfile /dev/null "$f"; done
        theirs+=($(( $(now) - t0 )))
      fi
    done
  done
  a=$(median "${ours[@]}"); b=$(median "${theirs[@]}")
  n=${#files[@]}
  ams=$(awk -v t="$a" -v n="$n" 'BEGIN {printf "%.1f", t / n / 1e6}')
  bms=$(awk -v t="$b" -v n="$n" 'BEGIN {printf "%.1f", t / n / 1e6}')
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", a / b}')
  echo "1/$((1 << s)): ours ${ams} ms, djpeg ${bms} ms per picture (ratio $ratio)"
  worst=$(awk -v w="$worst" -v r="$ratio" 'BEGIN {print (r > w) ? r : w}')
  line+=" 1/$((1 << s)) ${ams} ms (djpeg ${bms}),"
done
echo "${line} worst ratio ${worst}"

#!/usr/bin/env bash
# LoadJPEG at 1/1, 1/2, 1/4 and 1/8 against libjpeg-turbo's djpeg -scale M/8 on the same set
# of 12 MP JPEGs, both as whole processes, interleaved in one run; medians of RUNS runs.
#
# Times are the processes' own CPU time (user + system, from wait4): the machine is shared with
# other work, and wall time there mostly measures that work. Our program decodes the whole set
# in one process, as the viewer does; djpeg can only take one file per process. Each process's
# start-up (dynamic loading: Qt costs tens of milliseconds here, djpeg almost nothing) is
# included and printed. Last line:
#   jpeg: 1/1 A ms (djpeg B), 1/2 ..., 1/4 ..., 1/8 ..., worst ratio R
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${PIVORA_BENCH_BUILD:-build-bench}/bin/bench_jpeg
RUNS=${RUNS:-5}
COUNT=${COUNT:-12}
DJPEG=$(command -v djpeg) || { echo "djpeg missing (libjpeg-turbo-progs)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BIN" make "$work" "$COUNT"
files=("$work"/*.jpg)
n=${#files[@]}
echo "files: $n x 4000 x 3000, $(du -sh "$work" | cut -f1) in all"
for f in "${files[@]}"; do cat "$f" >/dev/null; done  # both start from the page cache

cpu() { "$BIN" time "$@" | cut -d' ' -f1; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v t="$1" -v n="$2" 'BEGIN {printf "%.1f", t / n / 1000}'; }

startOurs=(); startTheirs=()
for r in $(seq "$RUNS"); do
  startOurs+=($(cpu "$BIN" make "$work" 0))
  startTheirs+=($(cpu "$DJPEG" -version))
done
echo "process start-up: ours $(ms "$(median "${startOurs[@]}")" 1) ms, djpeg $(ms "$(median "${startTheirs[@]}")" 1) ms"

line="jpeg:"
worst=0
for s in 0 1 2 3; do
  m=$((8 >> s))
  ours=(); theirs=()
  for r in $(seq "$RUNS"); do
    # Alternate who goes first, so neither always meets a warmer machine.
    for who in $( ((r % 2)) && echo "ours djpeg" || echo "djpeg ours"); do
      if [ "$who" = ours ]; then
        ours+=($(cpu "$BIN" decode "$s" "${files[@]}"))
      else
        t=0
        for f in "${files[@]}"; do t=$((t + $(cpu "$DJPEG" -scale "$m/8" "$f"))); done
        theirs+=($t)
      fi
    done
  done
  a=$(median "${ours[@]}"); b=$(median "${theirs[@]}")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", a / b}')
  echo "1/$((1 << s)): ours $(ms "$a" "$n") ms, djpeg $(ms "$b" "$n") ms per picture (ratio $ratio)"
  worst=$(awk -v w="$worst" -v r="$ratio" 'BEGIN {print (r > w) ? r : w}')
  line+=" 1/$((1 << s)) $(ms "$a" "$n") ms (djpeg $(ms "$b" "$n")),"
done
echo "${line} worst ratio ${worst}"

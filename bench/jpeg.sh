#!/usr/bin/env bash
# JPEG decoding at 1/1, 1/2, 1/4 and 1/8 against libjpeg-turbo's own limit, tjbench, on the same
# 12 MP photo-like JPEGs (bench_jpeg make), both decoding from memory and timed the same way:
#   ours     bench_jpeg memory: each file read into memory, then decoded from there by the decoder
#            LoadJPEG uses, with LoadJPEG's settings (24-bit blue-green-red, the library's default
#            DCT and upsampling, DCT scaling), a new bitmap per decode as the viewer makes
#   tjbench  tjbench FILE -scale M/8 -nowrite: the file read into memory, decoded to BGR into one
#            buffer it reuses, the same default DCT and upsampling
# Both: per file, WARMUP seconds (0.3) of untimed decodes, then decodes for at least BENCHTIME
# seconds (1.0) of wall time; the time per decode is that wall time over the decodes (tjbench's
# "Frame rate"), averaged over the COUNT files (4). One thread each, as whole processes
# interleaved in one run, order alternating; medians of RUNS (3) runs. Wall time on a shared
# machine includes the other work's interference: read the ratios. Last line:
#   jpeg: 1/1 A ms (tjbench B), 1/2 ..., 1/4 ..., 1/8 ..., worst ratio R      (goal R <= 1.05)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${PIVORA_BENCH_BUILD:-build-bench}/bin/bench_jpeg
RUNS=${RUNS:-3}
COUNT=${COUNT:-4}
BENCHTIME=${BENCHTIME:-1.0}
WARMUP=${WARMUP:-0.3}
TJBENCH=$(command -v tjbench) || { echo "tjbench missing (libjpeg-turbo-progs)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BIN" make "$work" "$COUNT"
files=("$work"/*.jpg)
n=${#files[@]}
echo "files: $n x 4000 x 3000, $(du -sh "$work" | cut -f1) in all; load $(cut -d' ' -f1-3 /proc/loadavg)"

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# tjbench's mean time per decode over the files, in microseconds, from its frame rate.
theirs() {
  local m=$1 t=0 fps
  for f in "${files[@]}"; do
    fps=$("$TJBENCH" "$f" -scale "$m/8" -nowrite -benchtime "$BENCHTIME" -warmup "$WARMUP" |
          awk '/^Decompress/ {on = 1} on && /Frame rate:/ {print $(NF - 1); exit}')
    [ -n "$fps" ] || { echo "tjbench gave no frame rate" >&2; exit 1; }
    t=$(awk -v t="$t" -v f="$fps" 'BEGIN {print t + 1e6 / f}')
  done
  awk -v t="$t" -v n="$n" 'BEGIN {printf "%.1f", t / n}'
}
ms() { awk -v t="$1" 'BEGIN {printf "%.1f", t / 1000}'; }

line="jpeg:"
worst=0
for s in 0 1 2 3; do
  m=$((8 >> s))
  ours=(); peer=()
  for r in $(seq "$RUNS"); do
    for who in $( ((r % 2)) && echo "ours tjbench" || echo "tjbench ours"); do
      if [ "$who" = ours ]; then
        ours+=($("$BIN" memory "$s" "$BENCHTIME" "$WARMUP" "${files[@]}"))
      else
        peer+=($(theirs "$m"))
      fi
    done
  done
  a=$(median "${ours[@]}"); b=$(median "${peer[@]}")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", a / b}')
  echo "1/$((1 << s)): ours $(ms "$a") ms, tjbench $(ms "$b") ms per picture (ratio $ratio; runs ours ${ours[*]}, tjbench ${peer[*]} us)"
  worst=$(awk -v w="$worst" -v r="$ratio" 'BEGIN {print (r > w) ? r : w}')
  line+=" 1/$((1 << s)) $(ms "$a") ms (tjbench $(ms "$b")),"
done
echo "${line} worst ratio ${worst}"

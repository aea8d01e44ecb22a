#!/usr/bin/env bash
# The picture properties dialog on a 24 MP JPEG with EXIF, XMP, an ICC profile and a 30 KB IPTC
# block, against libexiv2 writing the same caption; each side in a fresh process of bench_properties
# per run, timed in-process by its monotonic clock, on a fresh copy of the file that is in the page
# cache and written back to disk (cp, sync) before the process starts; order alternating per run.
#   ours   the dialog opened to its fields filled (fill), then one edited caption saved under the
#          same name (save: the file's other bytes copied, the new IPTC spliced in, fsync of the new
#          file, rename, fsync of the folder)
#   exiv2  libexiv2 in-process: open, read the metadata, set the caption, write it back, fsync of
#          the file and of its folder (exiv2 timed from the open to the last fsync)
# Medians of RUNS runs. Last line:
#   properties: fill X ms, save Y ms, exiv2 Z ms, speed-up vs exiv2 R      (R = Z / Y; goals X <= 30, R >= 1.0)
set -euo pipefail
cd "$(dirname "$0")/.."
B=${PIVORA_BENCH_BUILD:-build-bench}/bin
RUNS=${RUNS:-5}
EXIV2=$(command -v exiv2) || { echo "exiv2 missing (scripts/deps.sh installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$B/bench_properties" make "$work/photo.jpg"
echo "file: $(stat -c %s "$work/photo.jpg") bytes, 6000 x 4000; load $(cut -d' ' -f1-3 /proc/loadavg)"
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fills=(); saves=(); peers=()
for r in $(seq "$RUNS"); do
  if [ $((r % 2)) -eq 1 ]; then order="ours exiv2"; else order="exiv2 ours"; fi
  for who in $order; do
    cp "$work/photo.jpg" "$work/$who.jpg"; sync
    case $who in
      ours)  read -r _ fill _ save < <("$B/bench_properties" run "$work/ours.jpg")
             fills+=("$fill"); saves+=("$save") ;;
      exiv2) read -r _ took < <("$B/bench_properties" exiv2 "$work/exiv2.jpg")
             peers+=("$took") ;;
    esac
    # Both must have written the caption.
    "$EXIV2" -PIkv -K Iptc.Application2.Caption "$work/$who.jpg" | grep -q "an edited caption"
  done
done
x=$(median "${fills[@]}"); y=$(median "${saves[@]}"); z=$(median "${peers[@]}")
echo "runs: fill ${fills[*]}; save ${saves[*]}; exiv2 ${peers[*]}"
echo "properties: fill $x ms, save $y ms, exiv2 $z ms, speed-up vs exiv2 $(awk -v y="$y" -v z="$z" 'BEGIN {printf "%.2f", z / y}')"

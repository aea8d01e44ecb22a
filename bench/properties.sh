#!/usr/bin/env bash
# The picture properties dialog on a 24 MP JPEG with EXIF, XMP, an ICC profile and a 30 KB IPTC
# block. Ours, as a whole process each run: the dialog opened to its fields filled, then one edited
# caption saved under the same name (the file's other bytes copied, the new IPTC spliced in,
# fsync, rename). The peer: cp, then exiv2 setting the caption on the copy, then sync, timed as a
# whole. Medians of RUNS runs, each on a fresh copy. Last line:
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
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fills=(); saves=(); peers=()
for r in $(seq "$RUNS"); do
  cp "$work/photo.jpg" "$work/ours.jpg"; sync
  read -r _ fill _ save < <("$B/bench_properties" run "$work/ours.jpg")
  fills+=("$fill"); saves+=("$save")
  "$EXIV2" -PIkv -K Iptc.Application2.Caption "$work/ours.jpg" | grep -q "an edited caption"
  rm -f "$work/peer.jpg"; sync
  t0=$(now)
  cp "$work/photo.jpg" "$work/peer.jpg"
  "$EXIV2" -M"set Iptc.Application2.Caption String x" "$work/peer.jpg"
  sync
  t1=$(now)
  peers+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", (b - a) / 1e6}')")
done
x=$(median "${fills[@]}"); y=$(median "${saves[@]}"); z=$(median "${peers[@]}")
echo "runs: fill ${fills[*]}; save ${saves[*]}; exiv2 ${peers[*]}"
echo "properties: fill $x ms, save $y ms, exiv2 $z ms, speed-up vs exiv2 $(awk -v y="$y" -v z="$z" 'BEGIN {printf "%.2f", z / y}')"

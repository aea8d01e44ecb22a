#!/usr/bin/env bash
# The mail archive: 40 photo-like 12 MP JPEGs (bench_jpeg make) and 10 PNGs packed as mailing them
# does, against Info-ZIP's zip doing the same work, on the same files, alternating; medians of RUNS
# runs. Both sides as whole processes, timed by wall clock from the start to the end of a sync.
#   ours  bench_mailzip: deflate level 9, the 17 stored extensions (here the PNGs) stored, base names
#   zip   the same split in two passes: zip -9 -j of the files deflated, then zip -0 -j -g appending
#         the stored ones (-g grows the archive in place, no copy). One pass with -9 -n would deflate
#         the PNGs too: Info-ZIP's -9 ignores the -n suffix list.
# Archives go to the bench build folder and are deleted after each run; the archives' sizes show
# that both did the same work.
# Last line:
#   mailzip: 50 files N MB ours X ms, zip Y ms, speed-up vs zip R, archive ours A bytes zip B bytes
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN=$BUILD/bin/bench_mailzip
RUNS=${RUNS:-5}
command -v zip >/dev/null || { echo "zip missing" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips missing (libvips-tools)" >&2; exit 1; }
work=$(mktemp -d "$PWD/$BUILD/mailzip.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
"$BUILD/bin/bench_jpeg" make "$work/in" 40
for i in $(seq 0 9); do vips copy "$work/in/picture$i.jpg" "$work/in/shot$i.png"; done
files=("$work"/in/*)
mb=$(du -sm "$work/in" | cut -f1)
echo "files: ${#files[@]}, $mb MB"
for f in "${files[@]}"; do cat "$f" >/dev/null; done
stored=gif:png:z:zip:zoo:arc:lzh:arj:taz:tgz:lha:rar:ace:cab:gz:gzip:jar
deflated=(); kept=()
for f in "${files[@]}"; do
  ext=$(echo "${f##*.}" | tr '[:upper:]' '[:lower:]')
  if [[ ":$stored:" == *":$ext:"* ]]; then kept+=("$f"); else deflated+=("$f"); fi
done
echo "zip: ${#deflated[@]} deflated at -9, ${#kept[@]} stored"

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ours=(); zips=(); sizeOurs=0; sizeZip=0
for r in $(seq "$RUNS"); do
  if [ $((r % 2)) -eq 1 ]; then order="ours zip"; else order="zip ours"; fi
  for who in $order; do
    rm -f "$work"/*.zip
    sync
    t0=$(now)
    case $who in
      ours) "$BIN" "$work/ours.zip" "${files[@]}" 2>/dev/null; sync; ours+=($(( $(now) - t0 )))
            sizeOurs=$(stat -c %s "$work/ours.zip") ;;
      zip)  zip -q -9 -j "$work/zip.zip" "${deflated[@]}"
            if [ ${#kept[@]} -gt 0 ]; then zip -q -0 -j -g "$work/zip.zip" "${kept[@]}"; fi
            sync; zips+=($(( $(now) - t0 )))
            sizeZip=$(stat -c %s "$work/zip.zip") ;;
    esac
  done
done
x=$(median "${ours[@]}"); y=$(median "${zips[@]}")
ms() { awk -v t="$1" 'BEGIN {printf "%.0f", t / 1e6}'; }
ratio=$(awk -v a="$x" -v b="$y" 'BEGIN {printf "%.2f", b / a}')
echo "mailzip: ${#files[@]} files $mb MB ours $(ms "$x") ms, zip $(ms "$y") ms, speed-up vs zip $ratio, archive ours $sizeOurs bytes zip $sizeZip bytes"

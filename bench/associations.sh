#!/usr/bin/env bash
# The Associations page's fill over a user's list of 100,000 [Default Applications] groups (4.4 MB)
# and over a normal list, beside xdg-mime answering one type from the same large list. Last line:
# summary (the page's target: under a second for the large list).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${PIVORA_BENCH_BUILD:-build-bench}/bin/bench_associations
out=$("$bin" --benchmark_format=csv 2>/dev/null)
echo "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data/applications"
for ((i = 0; i < 100000; i++)); do printf '[Default Applications]\nimage/png=o.desktop;\n'; done > "$work/config/mimeapps.list"
start=$(date +%s%N)
XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/etc XDG_DATA_HOME=$work/data XDG_CURRENT_DESKTOP= \
  xdg-mime query default image/png >/dev/null || true
xdg=$(( ($(date +%s%N) - start) / 1000000 ))
echo "$out" | awk -F, -v xdg="$xdg" '
  /BM_FillLargeList/  { l = $3 }
  /BM_FillNormalList/ { n = $3 }
  END { printf "associations: fill of 42 rows %.0f ms over the 4.4 MB list (xdg-mime, one type: %d ms), %.1f ms over a normal list\n", l, xdg, n }'

#!/usr/bin/env bash
# The download history against SQLite: N adds (HISTORY_BENCH_COUNT, 1,000,000 unless set), then N
# finds of random message-ids, all hits. Each side runs in its own process of bench_history on a
# fresh folder, order alternating per run, RUNS runs (3 unless set), medians; each side times its
# loop of adds and its loop of finds by the monotonic clock, in-process. Adds take message-ids (both
# sides digest them); the finds' keys (the digests) are made before their clock starts, in the
# finds' order, the same for both sides, so that neither figure holds the bench's own input work.
# SQLite's settings (see bench_history.cpp): WITHOUT ROWID table keyed by the digest, prepared
# statements, WAL, synchronous=OFF, one transaction per 1,000 adds, default page cache,
# PRAGMA mmap_size covering its file (checked), an untimed checkpoint before the finds.
# Then a floor no store can beat on this machine: per find, a slot of a table of our key index's
# size, then a record of an area of our data file's size, each at random, one depending on the other.
# Goals: finds and adds >= 1.2 x SQLite at 100k, 1M and 10M; per-find growth from 100k to 10M no
# worse than SQLite's. Last line:
#   history: adds A ms, finds F ms, sqlite adds B ms, finds G ms, ratio R   (R: the smaller of B/A, G/F)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
COUNT=${HISTORY_BENCH_COUNT:-1000000}
RUNS=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
oa=(); of=(); sa=(); sf=()
for r in $(seq "$RUNS"); do
  if [ $((r % 2)) -eq 1 ]; then order="ours sqlite"; else order="sqlite ours"; fi
  for who in $order; do
    rm -rf "$work/run"
    out=$("$BUILD/bin/bench_history" "$work/run" "$COUNT" "$who")
    echo "$out" | sed '$d'
    read -r _ _ adds _ finds <<<"$(echo "$out" | tail -1)"
    echo "run $r $who: adds $adds ms, finds $finds ms"
    if [ "$who" = ours ]; then oa+=("$adds"); of+=("$finds"); else sa+=("$adds"); sf+=("$finds"); fi
  done
done
"$BUILD/bin/bench_history" "$work/run" "$COUNT" floor
a=$(median "${oa[@]}"); f=$(median "${of[@]}"); b=$(median "${sa[@]}"); g=$(median "${sf[@]}")
awk -v a="$a" -v f="$f" -v b="$b" -v g="$g" -v n="$COUNT" 'BEGIN {
  r = b / a; if (g / f < r) r = g / f
  printf "per find: ours %.2f us, sqlite %.2f us (%d entries)\n", f * 1000 / n, g * 1000 / n, n
  printf "history: adds %.0f ms, finds %.0f ms, sqlite adds %.0f ms, finds %.0f ms, ratio %.2f\n", a, f, b, g, r }'

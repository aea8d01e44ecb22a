#!/usr/bin/env bash
# The file search against fd on a tree of 1,000,000 entries made here once and kept between runs, in
# the bench build folder (SEARCH_BENCH_TREE moves it, SEARCH_BENCH_ENTRIES changes its size). Ours:
# the mask "*.jpg" through the search window's worker, from "Search" to the results pane's FS_FINISHED handler. fd: the same
# names (hidden and ignored files included, glob, no smart case) on one thread, as our walk runs.
# Warm cache: one untimed run of each, then the median of 5 alternating runs. The counts must agree.
# Timing: ours in-process, from the click's handler to the finished message; fd as a whole process
# (its start, a few ms, is in its figure).
# Run through scripts/bench.sh search.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
entries=${SEARCH_BENCH_ENTRIES:-1000000}
tree=${SEARCH_BENCH_TREE:-$BUILD/search-tree-$entries}
command -v fdfind >/dev/null || { echo "search: fdfind (Debian fd-find) is missing" >&2; exit 1; }
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  echo "search: making $entries entries in $tree" >&2
  "$BUILD/bin/bench_search" make "$tree" "$entries"
  touch "$tree/.complete"
fi
root="$tree"
export QT_QPA_PLATFORM=offscreen
# The settings of a bench run stay out of the user's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PIVORA_REGISTRY="$scratch/registry.reg"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$scratch/runtime"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi

now_ms() { date +%s%3N; }
ours() { "$BUILD/bin/bench_search" run "$root" '*.jpg'; }
fd_run() {   # prints "<ms> <count>"
  local t0 t1 n
  t0=$(now_ms)
  n=$(fdfind -uu -g -i "$@" '*.jpg' "$root" | wc -l)
  t1=$(now_ms)
  echo "$((t1 - t0)) $n"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Warm-up: the tree into the page cache, and the counts compared.
read -r _ our_count < <(ours)
read -r _ fd_count < <(fd_run -j1)
if [ "$our_count" != "$fd_count" ]; then
  echo "search: ours found $our_count, fd $fd_count" >&2
  exit 1
fi
our_times=()
fd_times=()
for i in 1 2 3 4 5; do
  read -r t n < <(ours)
  [ "$n" = "$fd_count" ] || { echo "search: ours found $n, fd $fd_count" >&2; exit 1; }
  our_times+=("$t")
  read -r t n < <(fd_run -j1)
  fd_times+=("$t")
done
read -r fd_all _ < <(fd_run)
echo "search: ours ${our_times[*]} ms, fd -j1 ${fd_times[*]} ms, fd on all threads ${fd_all} ms, $fd_count found"
x=$(median "${our_times[@]}")
y=$(median "${fd_times[@]}")
ratio=$(awk -v x="$x" -v y="$y" 'BEGIN { printf "%.2f", (x > 0 ? y / x : 0) }')
echo "search: $entries entries ours $x ms, fd $y ms, ratio $ratio"

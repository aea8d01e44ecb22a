#!/usr/bin/env bash
# The picture viewer: frames per second while panning a 12 MP picture at 400 % in a 1280 x 800 view,
# and the time of one zoom step and one quarter turn (with its repaint). Last line: summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${PIVORA_BENCH_BUILD:-build-bench}/bin/bench_zoom
QT_QPA_PLATFORM=offscreen "$bin" 2>/dev/null

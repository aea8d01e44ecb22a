#!/usr/bin/env bash
# The spot magnifier dragged over a 12 MP picture at 100 % in a 1280 x 800 view (256 x 256 square,
# magnification 50, rotation 30, antialias), each step painted, beside the plain view; then the GIF
# stepper unpaced over a 500 x 500 GIF of 500 frames, with its memory growth. Last line: summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${PIVORA_BENCH_BUILD:-build-bench}/bin/bench_magnifier
QT_QPA_PLATFORM=offscreen "$bin" 2>/dev/null

#!/usr/bin/env bash
# The toolbar themes' paint cost: the main window's menu bar, its main toolbar with a hot button and
# a 30-item menu with icons painted into an image, 200 frames under each of the two styles (the
# median frame). Last line: "themes: office X us, default Y us, ratio R" with R = Y / X.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${PIVORA_BENCH_BUILD:-build-bench}/bin/bench_themes
QT_QPA_PLATFORM=offscreen "$bin" 2>/dev/null

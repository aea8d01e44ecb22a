#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Non-zero on any failure.
# The whole run sits under one X server so that the x11-labelled tests find a display;
# the other tests set QT_QPA_PLATFORM=offscreen themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BUILD=${PIVORA_BUILD:-build}
cd "$BUILD"
export QT_MEDIA_BACKEND=gstreamer
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"

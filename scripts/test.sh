#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Non-zero on any failure.
# Each x11-labelled test program starts an X server of its own (tests/support/DesktopSession); the
# other tests set QT_QPA_PLATFORM=offscreen themselves. The run still sits under a throw-away X server,
# so that nothing a test starts can reach the user's own display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BUILD=${PIVORA_BUILD:-build}
cd "$BUILD"
export QT_MEDIA_BACKEND=gstreamer
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"

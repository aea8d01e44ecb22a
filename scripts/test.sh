#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Non-zero on any failure.
# Each x11-labelled test program starts an X server of its own (tests/support/DesktopSession); the
# other tests set QT_QPA_PLATFORM=offscreen themselves. The run still sits under a throw-away X server,
# so that nothing a test starts can reach the user's own display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
BUILD=${PIVORA_BUILD:-build}
# The private news server of the Usenet tests: INN's programs, unpacked, never installed.
scripts/unpack.sh "$BUILD/peers/inn2" inn2 inn2-inews
scripts/build.sh -DPIVORA_TESTS=ON
cd "$BUILD"
export QT_MEDIA_BACKEND=gstreamer
status=0
# One test more than there are processors: most cases spend their time waiting on an X server, a
# player's real-time playback or a timer. The costliest start first (tests/TestCosts.cmake).
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure --no-tests=error -j "$(($(nproc) + 1))" "$@" || status=$?
# Every skipped case with the reason it gave, one line per reason.
if [ -f Testing/Temporary/LastTest.log ]; then
  awk '/: Skipped$/ { if ((getline why) > 0) reason = why; next }
       /^skipped: / { reason = substr($0, 10); next }
       /^\[  SKIPPED \] [^ ]+ \(/ && reason != "" { n[reason]++; if (!(reason in first)) first[reason] = $4; reason = "" }
       END { for (r in n) printf "skipped: %d x %s (%s%s)\n", n[r], r, first[r], (n[r] > 1 ? ", ..." : "") }' \
      Testing/Temporary/LastTest.log | sort
fi
exit $status

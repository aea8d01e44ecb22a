#!/usr/bin/env bash
# Installs what is missing, builds, installs and starts Pivora.
# Usage: scripts/run.sh [file-or-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
# The program shows windows: without a display there is nothing to start, so nothing is built.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to show Pivora on: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set." >&2
  echo "run.sh: run it inside a desktop session, or set one of them." >&2
  exit 1
fi
scripts/deps.sh run
# Only the programs that install.sh copies and the signing tool it runs; scripts/test.sh builds the
# rest, and turns the tests on again.
scripts/build.sh --target pivora --target update --target pivora-reg --target pivora-sign -DPIVORA_TESTS=OFF
DEST=${PIVORA_INSTALL_DIR:-$HOME/.local/opt/pivora/}
scripts/install.sh "$DEST" >/dev/null
arg=()
[ $# -gt 0 ] && arg=("$(realpath -- "$1")")
exec "${DEST%/}/pivora" "${arg[@]}"

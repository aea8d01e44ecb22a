#!/usr/bin/env bash
# Installs what is missing, builds, installs and starts Pivora.
# Usage: scripts/run.sh [file-or-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: Pivora needs a graphical session, but neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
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

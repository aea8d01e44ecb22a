#!/usr/bin/env bash
# Installs what is missing, builds, installs and starts Pivora.
# Usage: scripts/run.sh [file-or-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Only the programs that install.sh copies and the signing tool it runs; scripts/test.sh builds the rest.
scripts/build.sh --target pivora --target update --target pivora-reg --target pivora-sign
DEST=${PIVORA_INSTALL_DIR:-$HOME/.local/opt/pivora/}
scripts/install.sh "$DEST" >/dev/null
arg=()
[ $# -gt 0 ] && arg=("$(realpath -- "$1")")
exec "${DEST%/}/pivora" "${arg[@]}"

#!/usr/bin/env bash
# Copies the built programs and their data into the installation folder and records it as "Path".
# Usage: scripts/install.sh [folder]   (default ~/.local/opt/pivora/)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BUILD:-build}
DEST=${1:-${PIVORA_INSTALL_DIR:-$HOME/.local/opt/pivora/}}
DEST=${DEST%/}/
mkdir -p "$DEST"
for prog in pivora update pivora-reg; do
  if [ -x "$BUILD/bin/$prog" ]; then
    install -m 0755 "$BUILD/bin/$prog" "$DEST$prog.new"
    mv -f "$DEST$prog.new" "$DEST$prog"
  fi
done
if [ -d data ]; then
  cp -R data/. "$DEST"
fi
if [ -x "$DEST/pivora-reg" ]; then
  "$DEST/pivora-reg" set 'HKCU\Software\Pivora' Path "$DEST"
fi
echo "installed into $DEST"

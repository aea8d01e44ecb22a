#!/usr/bin/env bash
# Copies the built programs and their data into the installation folder and records it as "Path".
# Usage: scripts/install.sh [folder]   (default ~/.local/opt/pivora/)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BUILD:-build}
DEST=${1:-${PIVORA_INSTALL_DIR:-$HOME/.local/opt/pivora/}}
DEST=${DEST%/}/
mkdir -p "$DEST"
for prog in pivora update pivora-reg libwatchdll.so libpivora_exiv2.so; do
  if [ -x "$BUILD/bin/$prog" ]; then
    install -m 0755 "$BUILD/bin/$prog" "$DEST$prog.new"
    mv -f "$DEST$prog.new" "$DEST$prog"
  fi
done
if [ -d data ]; then
  cp -R data/. "$DEST"
fi
# Trusted keys for the signed start and update archives. A local install signs with a key pair of its
# own, made once outside the source tree (a private key never goes into the repository), kept with
# the user's other configuration.
KEYDIR=${PIVORA_SIGNING_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/pivora-signing}
if [ -x "$BUILD/bin/pivora-sign" ]; then
  if [ ! -f "$KEYDIR/signing.key" ]; then
    mkdir -p -m 0700 "$KEYDIR"
    "$BUILD/bin/pivora-sign" keygen "$KEYDIR/signing.key" "$KEYDIR/signing.pub"
  fi
  if ! grep -qsxF "$(cat "$KEYDIR/signing.pub")" "$DEST/update.pub"; then
    cat "$KEYDIR/signing.pub" >> "$DEST/update.pub"
  fi
fi
if [ -x "$DEST/pivora-reg" ]; then
  "$DEST/pivora-reg" set 'HKCU\Software\Pivora' Path "$DEST"
fi
echo "installed into $DEST"

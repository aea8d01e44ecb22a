#!/usr/bin/env bash
# Copies the built programs (stripped) and their data into the installation folder, records it as
# "Path", and gives the desktop the program's launcher (pivora.desktop, which the file associations
# also name) and its icon in the hicolor theme.
# Usage: scripts/install.sh [folder]   (default ~/.local/opt/pivora/)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BUILD:-build}
DEST=${1:-${PIVORA_INSTALL_DIR:-$HOME/.local/opt/pivora/}}
DEST=${DEST%/}/
mkdir -p "$DEST"
for prog in pivora update pivora-reg libwatchdll.so libpivora_exiv2.so; do
  if [ -x "$BUILD/bin/$prog" ]; then
    install -s -m 0755 "$BUILD/bin/$prog" "$DEST$prog.new"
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
# The launcher and its icon, for this user (relative XDG values are invalid and ignored).
DATA=${XDG_DATA_HOME:-}
[[ $DATA == /* ]] || DATA=$HOME/.local/share
ICONS=$DATA/icons/hicolor
install -D -m 0644 app/pivora/icons/pivora-48.png "$ICONS/48x48/apps/pivora.png"
install -D -m 0644 app/pivora/icons/pivora.svg "$ICONS/scalable/apps/pivora.svg"
touch "$ICONS"    # icon caches see the change
# The program as an Exec= line names it: as it stands, or quoted (with \ " $ ` escaped) where it
# holds a reserved character, then with the escapes of a string value. A "%" cannot be named for
# both GLib and xdg-utils: a link without one names it then (the file associations do the same).
program=${DEST}pivora
if [[ $program == *%* ]]; then
  link=$DATA/pivora/pivora
  [[ $link != *%* ]] || { echo "install.sh: no desktop entry can name $program (a % in the path)" >&2; exit 1; }
  mkdir -p "$DATA/pivora"
  ln -sfn "$program" "$link"
  program=$link
fi
if [[ $program =~ [[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\`\(\)] ]]; then
  program=${program//\\/\\\\}
  program=${program//\"/\\\"}
  program=${program//\$/\\\$}
  program=${program//\`/\\\`}
  program="\"$program\""
fi
program=${program//\\/\\\\}
ENTRY=$DATA/applications/pivora.desktop
mkdir -p "$DATA/applications"
# The types the file associations gave the entry stay.
types=$(grep -m1 '^MimeType=' "$ENTRY" 2>/dev/null || true)
{
  printf '[Desktop Entry]\nType=Application\nName=Pivora Media Viewer\nExec=%s %%f\nIcon=pivora\nTerminal=false\n' "$program"
  printf 'Categories=Graphics;Viewer;\nStartupWMClass=Pivora\n'
  [ -z "$types" ] || printf '%s\n' "$types"
} > "$ENTRY.new"
mv -f "$ENTRY.new" "$ENTRY"
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$DATA/applications" || true
fi
echo "installed into $DEST"

#!/usr/bin/env bash
# Unpacks Debian packages' files into one folder without installing them, so that none of their
# maintainer scripts runs: no service is enabled or started, nothing under /etc is written. Their
# libraries come from the package sets of scripts/deps.sh. Unpacking again is skipped while the
# folder holds the current versions.
# Usage: scripts/unpack.sh FOLDER PACKAGE...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: scripts/unpack.sh FOLDER PACKAGE..." >&2; exit 2; }
dest=$1
shift
stamp="$dest/.unpacked"
versions() {
  for p in "$@"; do
    echo "$p $(apt-cache policy "$p" 2>/dev/null | awk '/Candidate:/ {print $2}')"
  done
}
wanted=$(versions "$@")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && ! grep -q ' $\| (none)$' <<<"$wanted"; then
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! (cd "$tmp" && apt-get download -qq "$@" >/dev/null 2>"$tmp/download.log"); then
  # A machine whose package lists were never read: read them once and try again.
  . "$(dirname "$0")/root.sh"
  need_root unpack "could not download $*; reading the package lists (apt-get update)" "$tmp/download.log"
  $SUDO apt-get -o DPkg::Lock::Timeout=300 update -qq
  (cd "$tmp" && apt-get download -qq "$@" >/dev/null 2>"$tmp/download.log") \
    || { cat "$tmp/download.log" >&2; echo "unpack: could not download $*" >&2; exit 1; }
  wanted=$(versions "$@")
fi
rm -rf "$dest"
mkdir -p "$dest"
for p in "$@"; do
  dpkg-deb -x "$tmp"/"$p"_*.deb "$dest"
done
echo "$wanted" > "$stamp"

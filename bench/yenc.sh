#!/usr/bin/env bash
# yEnc decoding against the npm package yencode, in the same run on the same data:
# ours = the decoding routine into a preallocated buffer, peer = yencode's decodeTo into a
# preallocated Buffer; best of 7 each. Also CRC-32 against yencode.crc32 and a whole TyDecoder run.
# Last line: "yenc: ours X MB/s, yencode Y MB/s, ratio R" (R = X / Y).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN="$BUILD/bin/bench_yenc"
[ -x "$BIN" ] || { echo "yenc: $BIN missing; run scripts/bench.sh yenc" >&2; exit 2; }
command -v node >/dev/null && command -v npm >/dev/null || { echo "yenc: node and npm are needed for the peer" >&2; exit 2; }

# The peer lives in a folder of its own (git-ignored); npm builds its native part with node-gyp.
PEER=bench/.peers/yencode
if ! (cd "$PEER" 2>/dev/null && node -e 'require("yencode")' 2>/dev/null); then
  mkdir -p "$PEER"
  (cd "$PEER" && { [ -f package.json ] || npm init -y >/dev/null; } \
     && npm install --no-audit --no-fund --loglevel=error yencode@1.2.4 >/dev/null) \
    || { echo "yenc: npm install yencode failed (see npm's message above)" >&2; exit 1; }
  (cd "$PEER" && node -e 'require("yencode")') \
    || { echo "yenc: yencode installed but its native module does not load" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BIN" make "$work/data"
"$BIN" run "$work/data" | tee "$work/ours.txt"
NODE_PATH="$PWD/$PEER/node_modules" node bench/yenc_peer.js "$work/data" | tee "$work/peer.txt"

get() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }
ours=$(get "$work/ours.txt" decode)
peer=$(get "$work/peer.txt" yencode-decode)
echo "crc32: ours $(get "$work/ours.txt" crc32) MB/s, yencode $(get "$work/peer.txt" yencode-crc32) MB/s"
echo "yenc: ours $ours MB/s, yencode $peer MB/s, ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"

#!/usr/bin/env bash
# yEnc decoding against the npm package yencode, in the same run on the same data:
# ours = the decoding routine into a preallocated buffer, peer = yencode's decodeTo into a
# preallocated Buffer; also CRC-32 against yencode.crc32, and a whole TyDecoder run (article file
# to output file). Each figure is the best of 7, over rounds that take turns with the peer
# (PIVORA_BENCH_ROUNDS, default 3), so that a busy machine hurts neither side more.
# One line per processor path of ours (decode, then CRC-32); yencode picks its own path and does not
# say which, so its figure stands beside the path we pick for this processor. Last line:
#   yenc: decode ratio R, crc ratio C, end-to-end E MB/s, kernel K MB/s (PATH)
# R and C are ours over yencode's (64 MiB buffers); E is the TyDecoder run, K the decoding routine
# on its own. Lines before it also compare both on 1 MiB in the cache, where memory speed does not
# hide the kernels' own.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
BIN="$BUILD/bin/bench_yenc"
ROUNDS=${PIVORA_BENCH_ROUNDS:-3}
[ -x "$BIN" ] || { echo "yenc: $BIN missing; run scripts/bench.sh yenc" >&2; exit 2; }
command -v node >/dev/null && command -v npm >/dev/null || { echo "yenc: node and npm are needed for the peer" >&2; exit 2; }

# The peer lives in a folder of its own (git-ignored); npm installs it from its registry and builds
# its native part with node-gyp against the headers installed beside node (no header download).
PEER=bench/.peers/yencode
nodedir=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
[ -f "$nodedir/include/node/node.h" ] \
  || { echo "yenc: node's headers are missing in $nodedir/include/node (Debian: libnode-dev)" >&2; exit 1; }
export npm_config_nodedir="$nodedir"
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
echo "yenc: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for _ in $(seq "$ROUNDS"); do
  "$BIN" run "$work/data" >>"$work/ours.txt"
  NODE_PATH="$PWD/$PEER/node_modules" node bench/yenc_peer.js "$work/data" >>"$work/peer.txt"
done

best() { awk -v k="$2" '$1 == k && $2 + 0 > m { m = $2 + 0 } END { print m + 0 }' "$1"; }
word() { awk -v k="$2" '$1 == k { print $2; exit }' "$1"; }
has() { awk -v k="$2" '$1 == k { found = 1 } END { exit !found }' "$1"; }
path=$(word "$work/ours.txt" path)
crcpath=$(word "$work/ours.txt" crc-path)
peer=$(best "$work/peer.txt" yencode-decode)
peercrc=$(best "$work/peer.txt" yencode-crc32)
beside="(yencode's own pick for this processor)"
for p in scalar sse2 ssse3 avx2 avx512bw avx512vbmi2; do
  if ! has "$work/ours.txt" "decode-$p"; then
    echo "yenc path $p: not on this processor, not measured (the tests check it against scalar where a processor has it)"
  elif [ "$p" = "$path" ]; then
    echo "yenc path $p: decode $(best "$work/ours.txt" "decode-$p") MB/s, yencode $peer MB/s $beside"
  else
    echo "yenc path $p: decode $(best "$work/ours.txt" "decode-$p") MB/s"
  fi
done
for p in zlib pclmul vpclmul256 vpclmul512; do
  if ! has "$work/ours.txt" "crc32-$p"; then
    echo "crc32 path $p: not on this processor, not measured"
  elif [ "$p" = "$crcpath" ]; then
    echo "crc32 path $p: $(best "$work/ours.txt" "crc32-$p") MB/s, yencode $peercrc MB/s $beside"
  else
    echo "crc32 path $p: $(best "$work/ours.txt" "crc32-$p") MB/s"
  fi
done
kernel=$(best "$work/ours.txt" decode)
e2e=$(best "$work/ours.txt" tydecoder-file)
echo "yenc in the cache (1 MiB, $path): decode $(best "$work/ours.txt" decode-cached) MB/s, yencode $(best "$work/peer.txt" yencode-decode-cached) MB/s"
echo "crc32 in the cache (1 MiB, $crcpath): $(best "$work/ours.txt" crc32-cached) MB/s, yencode $(best "$work/peer.txt" yencode-crc32-cached) MB/s"
echo "yenc all escapes ($path): decode $(best "$work/ours.txt" decode-all-escapes) MB/s"
echo "yenc end to end: $e2e MB/s; the same bytes only written to a new file there: $(best "$work/ours.txt" file-write) MB/s"
echo "yenc: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
awk -v k="$kernel" -v y="$peer" -v c="$(best "$work/ours.txt" crc32)" -v yc="$peercrc" -v e="$e2e" -v p="$path" \
  'BEGIN { printf "yenc: decode ratio %.2f, crc ratio %.2f, end-to-end %.0f MB/s, kernel %.0f MB/s (%s)\n", k / y, c / yc, e, k, p }'

#!/usr/bin/env bash
# The screen capture on a desktop of its own (Xvfb 1920 x 1080 with openbox), in one process on one
# warm X connection (Qt's), both sides doing the same work: the whole root as an opaque RGB32
# picture in this process's memory (QImage's RGB32 is 0xffRRGGBB; the screen's pad bytes are not).
# Ours: the Desktop capture's root grab in the program's own code (X11Capture: the server draws the
# root through Render into a shared-memory pixmap, opaque in that one pass, one round trip), the
# last picture still held meanwhile, as the program holds it (the clipboard keeps the last
# capture), so its grabs take its two segments in turn. The peer: the fastest plain way X offers,
# one xcb_shm_get_image into a segment attached beforehand, then the pad bytes made opaque in
# place. Each grab timed by wall clock from its request to the opaque pixels in memory; the four
# ways (also the peer's get-image alone, and ours with the last picture let go first, so that one
# segment serves) in another order each round. Then the finish's 24-bit copy and shadow (radius 3,
# offset 3,3) on our picture. Medians of RUNS wall times after one untimed run each. Then the
# installed program's "Window or Menu" picker, started from its menu by keys and left waiting over
# another program's window: its CPU time over 5 s, from /proc. Last line:
#   capture: grab X ms (mit-shm Y ms, ratio R), shadow S ms, picker idle C% of a core,
#     mit-shm get-image alone B ms, ours with the last picture let go first O ms
# (R = Y / X; goals R >= 1.0, S <= 30, C <= 2)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BENCH_BUILD:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
unset WAYLAND_DISPLAY
PIVORA_BUILD="$BUILD" scripts/install.sh "$work/install" >/dev/null
reg="$work/install/pivora-reg"
# A user past the first start, who has turned the tips, the download question and the
# window-capture instructions off; no update server answers, so nothing stands over the program.
"$reg" set-dword 'HKCU\Software\Pivora\Tips' ShowOnStartup 0
"$reg" set-dword 'HKCU\Software\Pivora\Preferences\General' FirstStart 0
"$reg" set-dword 'HKCU\Software\Pivora\Preferences\General' AskDownload 1
"$reg" set-dword 'HKCU\Software\Pivora\Preferences\General' ObjectInstructions 1
"$reg" set 'HKCU\Software\Pivora\Links' UpdateHost 127.0.0.1:1
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
out=$("$BUILD/bin/bench_capture" run "$work/install/pivora")
read -r _ grab shm shadow idle bare alone <<<"$(echo "$out" | grep '^summary:')"
echo "capture: grab $grab ms (mit-shm $shm ms, ratio $(awk -v x="$grab" -v y="$shm" 'BEGIN {printf "%.2f", y / x}')), shadow $shadow ms, picker idle $idle% of a core," \
     "mit-shm get-image alone $bare ms, ours with the last picture let go first $alone ms"

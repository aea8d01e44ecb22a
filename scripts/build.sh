#!/usr/bin/env bash
# Configures and builds Pivora into build/ (or $PIVORA_BUILD). Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BUILD:-build}
werror=OFF
[ -n "${CI:-}" ] && werror=ON
if [ ! -f "$BUILD/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$BUILD" -G Ninja -DPIVORA_WERROR=$werror "$@" >/dev/null
fi
cmake --build "$BUILD" -- -k 0

#!/usr/bin/env bash
# Configures and builds Pivora into build/ (or $PIVORA_BUILD).
# Usage: scripts/build.sh [--target NAME]... [CMake configure arguments]
# Without --target everything is built (programs, tests and what the configuration enables).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${PIVORA_BUILD:-build}
targets=()
configure=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
              targets+=("$2"); shift 2 ;;
    *) configure+=("$1"); shift ;;
  esac
done
# With CI set the build is CI's: warnings are errors, and PIVORA_CI_BUILD (CMakeLists.txt) trims
# the compile time. A folder configured the other way is configured again.
ci=OFF
[ -n "${CI:-}" ] && ci=ON
if [ ! -f "$BUILD/build.ninja" ] || [ ${#configure[@]} -gt 0 ] \
   || ! grep -qx "PIVORA_CI_BUILD:BOOL=$ci" "$BUILD/CMakeCache.txt" 2>/dev/null; then
  cmake -S . -B "$BUILD" -G Ninja -DPIVORA_WERROR=$ci -DPIVORA_CI_BUILD=$ci "${configure[@]}" >/dev/null
fi
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$BUILD" --target "${targets[@]}" -- -k 0
else
  cmake --build "$BUILD" -- -k 0
fi

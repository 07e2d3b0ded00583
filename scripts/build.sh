#!/usr/bin/env bash
# Configures (once) and builds the tree in ./build (or $QV_BUILD_DIR) with Ninja.
# Extra arguments go to the CMake configure step, e.g. -DQV_SANITIZE=address.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QV_BUILD_DIR:-$top/build}
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
fi
cmake --build "$build" -- -j"${QV_JOBS:-$(nproc)}"

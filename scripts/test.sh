#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
# Ends with CTest's summary line; fails when any test fails.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QV_BUILD_DIR:-$top/build}
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
cd "$build"
exec ctest --output-on-failure -j"${QV_JOBS:-$(nproc)}" "$@"

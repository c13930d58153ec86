#!/usr/bin/env bash
# Runs the whole test suite of the release build (tools/setup.sh builds it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
export QT_QPA_PLATFORM=offscreen
builddir=${SELVANE_BUILD:-build}
ctest --test-dir "$builddir" -j"$(nproc)" --output-on-failure --timeout 600

#!/usr/bin/env bash
# Runs the whole test suite: the release build (tools/setup.sh builds it), a short
# run of every fuzz target, and the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Any failure fails the script.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# A test that fails is run once more before it counts: one under heavy parallel
# load (ConversionDialogTest.AThumbnailOfEveryWrittenClip) has failed once.
echo "== tests (release)"
export SELVANE_SOURCE_DIR=$here SELVANE_BUILD_DIR=$here/build
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600 --repeat until-pass:2

if [ "${SELVANE_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets (short runs)"
  for dir in fuzz/*/; do
    target=$(basename "$dir")
    [ -f "$dir/CMakeLists.txt" ] || continue
    SELVANE_FUZZ_JOBS=$jobs bash fuzz/run.sh "$target" "${SELVANE_FUZZ_SECONDS:-20}"
  done
fi

if [ "${SELVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== tests (asan + ubsan)"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j"$jobs"
  SELVANE_BUILD_DIR=$here/build-asan \
  LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tools/lsan.supp} \
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 900 --repeat until-pass:2
fi

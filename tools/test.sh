#!/usr/bin/env bash
# Runs the whole test suite: the release build (tools/setup.sh builds it), a short
# run of every fuzz target, the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded tests (graphs, filters, jobs,
# progress dialogs) built with ThreadSanitizer. Any failure fails the script.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# A test that fails is run once more before it counts, so that a machine under
# heavy load does not fail the run on a timing alone.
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

if [ "${SELVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== threaded tests (tsan)"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j"$jobs"
  # Suites whose code runs on more than one thread: the graph and its base
  # classes, the system and outside filters, the filter libraries, the engine's
  # graphs, the jobs, the progress dialogs and the window layer under them.
  threaded='^(Dshow[A-Za-z]*|Threads|ColourConverter|Compressors|DamagedInput|FileSource|FileWriter|FilterMapper'
  threaded+='|MediaDet|SampleGrabber|Splitter|VideoRenderer|DecodeStage|Demuxer|Encoders|FrameGrab|SplitCore'
  threaded+='|OutsideAudio|OutsideGraph|OutsideWriterGraph|MuxFilter|AviChunks|Sonovert|SonovertInAGraph|VideoChain'
  threaded+='|EncodePipeline|MpegVideoEncoder|Cadencer|Soundbaler|Resizer|Tintwell|Stillpress|ConversionGraph|GraphFailure|GraphPrimitives|MediaProbe'
  threaded+='|PlayerGraphs|CommandLineJobTest|MediaEngine|FolderJobTest|ImageSaverTest|ProgressDialogTest'
  threaded+='|ConversionDialogTest|SelvaneConversionTest|SelvaneImageJobTest|AppTest|DialogTest|ShellTest|ToolTest)\.'
  # Reports go to files as well as failing their process, so a race that shows
  # only once still fails the stage when the test passes on its second run.
  reports=$(mktemp -d)
  status=0
  SELVANE_BUILD_DIR=$here/build-tsan \
  TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$here/tools/tsan.supp:second_deadlock_stack=1:log_path=$reports/report} \
    ctest --test-dir build-tsan -j"$jobs" -R "$threaded" --output-on-failure --timeout 900 --repeat until-pass:2 ||
    status=$?
  if grep -ls 'WARNING: ThreadSanitizer' "$reports"/* >/dev/null 2>&1; then
    cat "$reports"/*
    echo "tsan: data races reported (above)" >&2
    status=1
  fi
  rm -rf "$reports"
  [ "$status" -eq 0 ] || exit "$status"
fi

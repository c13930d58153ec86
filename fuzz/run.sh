#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) in build-fuzz/ and runs
# one of them for the given number of seconds.
#   fuzz/run.sh <target> <seconds> [more libFuzzer options]
# e.g. fuzz/run.sh gif_reader 60
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz/run.sh <target> <seconds>}
seconds=${2:?usage: fuzz/run.sh <target> <seconds>}
shift 2
build=${SELVANE_FUZZ_BUILD:-$here/build-fuzz}
jobs=${SELVANE_FUZZ_JOBS:-4}

# Coverage for the libraries under test too, not only for the target's own file.
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSELVANE_SANITIZE=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target "fuzz_$target" -j"$jobs"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
seeds="$here/fuzz/$target/seeds.sh"
[ -x "$seeds" ] && "$seeds" "$corpus"
# Findings go to the build folder, never into the source tree.
mkdir -p "$build/fuzz/findings"
"$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/fuzz/findings/" "$@" "$corpus"

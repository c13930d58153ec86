#!/usr/bin/env bash
# Runs the main job on a sample made here with the ffmpeg tool.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i sine=frequency=440:duration=3 \
  -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "$work/sample.avi"
echo "demo: sample at $work/sample.avi"
if [ -x "$here/build/bin/Selvane" ]; then
  "$here/build/bin/Selvane" -M "$work/sample.avi" -D "$work/out/" || { echo "demo: the job failed" >&2; exit 1; }
  ls -l "$work/out"
else
  echo "demo: build/bin/Selvane is not built yet" >&2
fi

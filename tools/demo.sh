#!/usr/bin/env bash
# The main job on a sample made here: a 6-second clip with sound is split into
# 2-second AVI clips with a JPEG thumbnail each, from the command line, with
# settings of its own (a registry store in a temporary folder).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${SELVANE_BUILD:-$here/build}
work=$(mktemp -d)
export SELVANE_REGISTRY_DIR=$work/registry QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mkdir -p "$SELVANE_REGISTRY_DIR"

"$build/bin/regsvr" "$build"/lib/lib{stillpress,resizer,sonovert,mux,tintwell,cadencer,soundbaler}.so >/dev/null
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]\r\n"OutputExtension"=dword:00000000\r\n"IsSplit"=dword:00000001\r\n"Interval"=dword:00000002\r\n"TimeFormat"=dword:00000000\r\n"Image"=dword:00000001\r\n"ImageType"="JPEG"\r\n' \
  > "$SELVANE_REGISTRY_DIR/HKEY_CURRENT_USER.reg"

ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30:duration=6 -f lavfi -i sine=frequency=440:duration=6 \
  -c:v mjpeg -q:v 4 -c:a pcm_s16le "$work/sample.avi"
echo "demo: Selvane -M $work/sample.avi -D $work/out/"
"$build/bin/Selvane" -M "$work/sample.avi" -D "$work/out/"

echo "demo: wrote into $work/out:"
for f in "$work"/out/*; do
  printf '  %-16s %s\n' "$(basename "$f")" \
    "$(ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,nb_frames \
        -of compact=p=0:nk=1 "$f" | tr '\n' ' ')"
done

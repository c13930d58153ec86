#!/usr/bin/env bash
# Installs what the build, the tests and their independent readers need, builds the
# release preset and registers the filter libraries. Safe to run again: packages that
# are present are not asked for, and the build is incremental.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

packages=(
  cmake g++ ninja-build pkg-config git
  qt6-base-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libjpeg-dev libpng-dev libtiff-dev libgtest-dev
  ffmpeg libjpeg-turbo-progs giflib-tools pngcheck libtiff-tools python3-pil
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

preset=${SELVANE_PRESET:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"

# Register the filter libraries in the user's registry store (or SELVANE_REGISTRY_DIR).
builddir=build
[ "$preset" = release ] || builddir=build-$preset
filters=()
for name in stillpress resizer sonovert mux tintwell cadencer soundbaler; do
  lib="$builddir/lib/lib$name.so"
  [ -f "$lib" ] && filters+=("$lib")
done
if [ -x "$builddir/bin/regsvr" ] && [ ${#filters[@]} -gt 0 ]; then
  "$builddir/bin/regsvr" "${filters[@]}"
fi
echo "setup: done ($builddir)"

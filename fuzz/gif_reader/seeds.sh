#!/usr/bin/env bash
# Writes a few small GIF files into the folder given, as the fuzzer's starting corpus.
set -euo pipefail
out=${1:?usage: seeds.sh <folder>}
py=/usr/bin/python3
[ -x "$py" ] && "$py" -c 'import PIL' 2>/dev/null || py=python3
"$py" - "$out" <<'PY' || echo "seeds: Pillow not available, starting from an empty corpus" >&2
import sys
from PIL import Image
out = sys.argv[1]
def picture(w, h, colours):
    im = Image.new("P", (w, h))
    im.putpalette([(i * 53) % 256 for i in range(768)])
    im.putdata([(x * 3 + y * 5) % colours for y in range(h) for x in range(w)])
    return im
picture(8, 8, 4).save(f"{out}/plain87a.gif", interlace=False)
picture(17, 19, 16).save(f"{out}/interlaced.gif", interlace=True)
picture(12, 5, 200).save(f"{out}/extensions89a.gif", loop=0, duration=30, transparency=2, comment=b"seed")
frames = [picture(6, 6, 3), picture(6, 6, 5)]
frames[0].save(f"{out}/animated.gif", save_all=True, append_images=frames[1:], loop=0, duration=20)
PY

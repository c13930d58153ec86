#!/usr/bin/env bash
# Split options (four bytes) followed by a ranges text.
set -eu
out=$1
printf '\x00\x02\x01\x40''0:0:1.5-0:0:20.250\r\n0:1:0\r\n\r\n0:0:30-0:0:10\n' > "$out/ranges1"
printf '\x02\x01\x03\x10''1:2:3.4-5:6:7.8\n99999999999:0:0\n-\n' > "$out/ranges2"

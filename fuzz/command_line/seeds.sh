#!/usr/bin/env bash
set -eu
out=$1
printf '%s' '-M "/srv/media/a b.avi" -D "/srv/out/d"' > "$out/cmd1"
printf '%s' '/m x \d "y" /?' > "$out/cmd2"

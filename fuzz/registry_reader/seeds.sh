#!/usr/bin/env bash
# A few hive texts to start from.
set -eu
out=$1
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]\r\n"Upload"="/srv/a b"\r\n"TimeFormat"=dword:00000002\r\n"Blob"=hex:01,02,ff\r\n@="default"\r\n' > "$out/hive1"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n[HKEY_CURRENT_USER\\A\\B]\n"x"=hex(7):61,00,00,00\n"q"="say \\"hi\\" \\\\ there"\n' > "$out/hive2"

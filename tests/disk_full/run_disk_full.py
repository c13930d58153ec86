#!/usr/bin/env python3
"""A conversion onto a full disk ends by itself with its message and a non-zero
exit, and leaves no clip behind that looks finished.

The destination is a 1 MB memory file system; the clip needs several MB. Needs
permission to mount one (root, as in CI); says so and passes otherwise.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

FILTERS = ["stillpress", "resizer", "sonovert", "mux", "tintwell", "cadencer", "soundbaler"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="selvane-diskfull-")
    full = os.path.join(work, "full")
    os.makedirs(full)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", full], capture_output=True).returncode != 0:
        print("no permission to mount a small file system here: not checked")
        shutil.rmtree(work, ignore_errors=True)
        return 0
    try:
        src = os.path.join(work, "src.avi")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                        "-f", "lavfi", "-i", "sine=duration=4", "-c:v", "mjpeg", "-c:a", "pcm_s16le", src], check=True)
        registry = os.path.join(work, "registry")
        os.makedirs(registry)
        env = dict(os.environ, SELVANE_REGISTRY_DIR=registry, QT_QPA_PLATFORM="offscreen")
        subprocess.run([os.path.join(args.build, "bin", "regsvr")] +
                       [os.path.join(args.build, "lib", f"lib{n}.so") for n in FILTERS],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(registry, "HKEY_CURRENT_USER.reg"), "w") as f:
            f.write('REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]\r\n"Image"=dword:00000000\r\n')
        try:
            done = subprocess.run([os.path.join(args.build, "bin", "Selvane"), "-M", src, "-D", full + "/"], env=env,
                                  capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            print("FAIL: the job did not end on a full disk")
            return 1
        left = os.listdir(full)
        print("exit", done.returncode, "stderr:", done.stderr.strip().replace("\n", " | "), "left:", left)
        ok = done.returncode > 0 and done.stderr.strip() != "" and not left
        print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
        return 0 if ok else 1
    finally:
        subprocess.run(["umount", full], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs the command-line job on a corpus of damaged media.

Valid AVI, MPEG-1, MOV, WAV and MP3 sources are made with the ffmpeg tool, then
damaged: cut at many points, bytes flipped, regions zeroed, headers swapped
between formats, emptied, or replaced by text. Every damaged file is converted
from the command line into several output kinds, each run with a time limit.

A run passes when it ends by itself and not by a signal, and either exits 0
leaving only outputs that ffprobe reads, or exits non-zero saying why on
standard error.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

FILTERS = ["stillpress", "resizer", "sonovert", "mux", "tintwell", "cadencer", "soundbaler"]

SOURCES = {
    # name: (extension, ffmpeg output options)
    "raw.avi": ["-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"],
    "mjpeg.avi": ["-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_s16le"],
    "mpeg1.mpg": ["-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"],
    "mpeg4.mov": ["-c:v", "mpeg4", "-bf", "0", "-c:a", "pcm_s16le"],
    "tone.wav": ["-vn", "-c:a", "pcm_s16le"],
    "adpcm.wav": ["-vn", "-c:a", "adpcm_ms"],
    "tone.mp3": ["-vn", "-c:a", "libmp3lame", "-b:a", "128k"],
}

# Output kinds (the OutputExtension setting): AVI, WAV, MP3, MPEG-1, JPEG stills.
KINDS = {"avi": 0, "wav": 2, "mp3": 1, "mpeg1": 11, "jpeg": 5}


def make_sources(folder):
    made = {}
    for name, options in SOURCES.items():
        path = os.path.join(folder, name)
        subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-shortest"] + options + [path],
            check=True)
        with open(path, "rb") as f:
            made[name] = f.read()
    return made


def damage(sources):
    """Yields (file name, bytes) of at least 200 damaged inputs."""
    rng = random.Random(20261219)
    names = list(sources)
    for index, (name, data) in enumerate(sources.items()):
        stem, ext = os.path.splitext(name)
        n = len(data)
        for i, fraction in enumerate([0.0005, 0.002, 0.01, 0.03, 0.05, 0.1, 0.25, 0.4, 0.5, 0.75, 0.9, 0.99]):
            yield f"{stem}_cut{i:02d}{ext}", data[:max(1, int(n * fraction))]
        for i in range(12):
            b = bytearray(data)
            # flips near the start hit headers, the rest hit the payload
            region = 512 if i < 6 else n
            for _ in range(1 + i * 3):
                at = rng.randrange(min(region, n))
                b[at] ^= 1 << rng.randrange(8)
            yield f"{stem}_flip{i:02d}{ext}", bytes(b)
        for i in range(6):
            b = bytearray(data)
            start = rng.randrange(n)
            length = rng.randrange(1, max(2, n // 8))
            b[start:start + length] = bytes(min(length, n - start))
            yield f"{stem}_zero{i:02d}{ext}", bytes(b)
        for i in range(3):
            other = sources[names[(index + 1 + i) % len(names)]]
            cut = [12, 64, 512][i]
            yield f"{stem}_swap{i:02d}{ext}", other[:cut] + data[cut:]
    for ext in [".avi", ".mpg", ".mov", ".wav", ".mp3"]:
        yield f"empty{ext}", b""
        yield f"text{ext}", b"This is not a media file, only some text.\n" * 20


def write_registry(folder, kind, destination):
    """The user's settings for one output kind, in the registry store's text format."""
    os.makedirs(folder, exist_ok=True)
    lines = ["REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]",
             f'"OutputExtension"=dword:{kind:08x}', f'"Upload"="{destination}/"']
    with open(os.path.join(folder, "HKEY_CURRENT_USER.reg"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")


def register_filters(build, registry):
    libs = [os.path.join(build, "lib", f"lib{name}.so") for name in FILTERS]
    libs = [lib for lib in libs if os.path.exists(lib)]
    if libs:
        env = dict(os.environ, SELVANE_REGISTRY_DIR=registry)
        subprocess.run([os.path.join(build, "bin", "regsvr")] + libs, env=env, check=True,
                       stdout=subprocess.DEVNULL)


def readable(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path],
                           capture_output=True, text=True)
    return probe.returncode == 0 and probe.stdout.strip() != "" and probe.stderr.strip() == ""


def run_one(program, registry_root, work, source, kind_name, kind, limit):
    out = os.path.join(work, "out", f"{os.path.basename(source)}.{kind_name}")
    registry = os.path.join(registry_root, kind_name)
    env = dict(os.environ, SELVANE_REGISTRY_DIR=registry, QT_QPA_PLATFORM="offscreen")
    try:
        done = subprocess.run([program, "-M", source, "-D", out + "/"], env=env, capture_output=True, text=True,
                              timeout=limit, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return f"{source} [{kind_name}]: did not end within {limit} s"
    if done.returncode < 0:
        return f"{source} [{kind_name}]: ended by signal {-done.returncode}\n{done.stderr[-2000:]}"
    if done.returncode == 0:
        bad = []
        for root, _, files in os.walk(out):
            for name in files:
                if not readable(os.path.join(root, name)):
                    bad.append(name)
        if bad:
            return f"{source} [{kind_name}]: exited 0 but left unreadable outputs {bad}"
    elif not done.stderr.strip():
        return f"{source} [{kind_name}]: exited {done.returncode} without saying why"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--limit", type=int, default=120)
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    program = os.path.join(args.build, "bin", "Selvane")
    work = tempfile.mkdtemp(prefix="selvane-damaged-")
    try:
        sources = make_sources(work)
        corpus = os.path.join(work, "corpus")
        os.makedirs(corpus)
        paths = []
        for name, data in damage(sources):
            path = os.path.join(corpus, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        registry_root = os.path.join(work, "registry")
        for kind_name, kind in KINDS.items():
            folder = os.path.join(registry_root, kind_name)
            write_registry(folder, kind, os.path.join(work, "out", "unused"))
            register_filters(args.build, folder)
        print(f"{len(paths)} damaged inputs, {len(KINDS)} output kinds each")
        failures = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = [pool.submit(run_one, program, registry_root, work, p, k, v, args.limit)
                       for p in paths for k, v in KINDS.items()]
            for future in concurrent.futures.as_completed(futures):
                result = future.result()
                if result:
                    failures.append(result)
        for failure in sorted(failures):
            print("FAIL", failure)
        runs = len(paths) * len(KINDS)
        print(f"{runs - len(failures)} passed, {len(failures)} failed")
        return 1 if failures or len(paths) < 200 else 0
    finally:
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

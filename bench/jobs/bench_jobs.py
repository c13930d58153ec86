#!/usr/bin/env python3
"""Benchmarks of Selvane's command-line jobs against the ffmpeg tool doing the
same work, each printed as a ratio measured in one run (ours / ffmpeg's).

  split      60 s 640x480 MPEG-4 with stereo PCM into 10 s AVI clips: RGB24 with
             PCM, and again with the MPEG-4 compressor; ffmpeg one command per clip
  stills     one JPEG at the start of every 10 s clip of a 10-minute source;
             ffmpeg -ss S -i SRC -frames:v 1 per image
  folder     one image from each of 100 short media files; an ffmpeg loop
  memory     peak resident memory of a whole-source AVI job, 10 and 60 minutes
  wav        a whole 60 s source to WAV (PCM as it is)
  mp3        a whole 60 s source to MP3 (the command line's default format)
  mpeg1      a whole 60 s source to MPEG-1 (video and audio, default settings)
  mjpeg      a whole 60 s source to AVI with Motion JPEG and PCM
  pngstills  one PNG at the start of every 10 s clip of a 10-minute source

Usage: bench_jobs.py --build BUILD [--only NAME ...] [--keep]
Not a test: it prints figures and never fails on a target.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

FILTERS = ["stillpress", "resizer", "sonovert", "mux", "tintwell", "cadencer", "soundbaler"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def timed(command, env=None):
    """Wall seconds of one child process; raises when it fails."""
    start = time.monotonic()
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr[-500:]}")
    return wall


class Selvane:
    def __init__(self, build, work):
        self.program = os.path.join(build, "bin", "Selvane")
        self.registry = os.path.join(work, "registry")
        os.makedirs(self.registry, exist_ok=True)
        libs = [os.path.join(build, "lib", f"lib{n}.so") for n in FILTERS]
        env = dict(os.environ, SELVANE_REGISTRY_DIR=self.registry)
        subprocess.run([os.path.join(build, "bin", "regsvr")] + libs, env=env, check=True, stdout=subprocess.DEVNULL)

    def settings(self, **values):
        lines = ["REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]"]
        for name, value in values.items():
            if isinstance(value, int):
                lines.append(f'"{name}"=dword:{value:08x}')
            else:
                lines.append(f'"{name}"="{value}"')
        with open(os.path.join(self.registry, "HKEY_CURRENT_USER.reg"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def run(self, source, destination):
        env = dict(os.environ, SELVANE_REGISTRY_DIR=self.registry, QT_QPA_PLATFORM="offscreen")
        return timed([self.program, "-M", source, "-D", destination + "/"], env)


def report(name, ours, theirs):
    print(f"{name:48s} ours {ours:8.2f} s   ffmpeg {theirs:8.2f} s   ratio {ours / theirs:5.2f}", flush=True)


def bench_split(selvane, work):
    src = conversion_source(work)
    for label, compressor, vcodec in [("RGB24 + PCM", "Uncompressed (RGB)", ["-c:v", "rawvideo", "-pix_fmt", "bgr24"]),
                                      ("MPEG-4 + PCM", "MPEG-4 Part 2", ["-c:v", "mpeg4", "-bf", "0"])]:
        out = os.path.join(work, "split_out")
        shutil.rmtree(out, ignore_errors=True)
        selvane.settings(OutputExtension=0, IsSplit=1, Interval=10, TimeFormat=0, Image=0,
                         VideoCompressor=compressor, OutputDepth=1)
        ours = selvane.run(src, out)
        theirs = 0.0
        os.makedirs(os.path.join(work, "ff_split"), exist_ok=True)
        for clip in range(6):
            wall = timed(["ffmpeg", "-v", "error", "-y", "-ss", str(clip * 10), "-t", "10", "-i", src,
                             "-vf", "fps=25", *vcodec, "-c:a", "pcm_s16le",
                             os.path.join(work, "ff_split", f"clip{clip}.avi")])
            theirs += wall
        report(f"split 60 s into 10 s AVI clips ({label})", ours, theirs)


def bench_stills(selvane, work, extension="jpg", kind=5):
    src = os.path.join(work, "stills_src.avi")
    if not os.path.exists(src):
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=600", "-c:v", "mpeg4", "-bf", "0",
               "-q:v", "6", src)
    out = os.path.join(work, "stills_out")
    shutil.rmtree(out, ignore_errors=True)
    selvane.settings(OutputExtension=kind, IsSplit=1, Interval=10, TimeFormat=0, Video=1, Audio=0)
    ours = selvane.run(src, out)
    theirs = 0.0
    os.makedirs(os.path.join(work, "ff_stills"), exist_ok=True)
    for clip in range(60):
        wall = timed(["ffmpeg", "-v", "error", "-y", "-ss", str(clip * 10), "-i", src, "-frames:v", "1",
                         os.path.join(work, "ff_stills", f"still{clip:03d}.{extension}")])
        theirs += wall
    report(f"a {'JPEG' if extension == 'jpg' else extension.upper()} per 10 s clip of a 10-minute source", ours, theirs)


def bench_folder(selvane, work):
    folder = os.path.join(work, "folder_src")
    os.makedirs(folder, exist_ok=True)
    first = os.path.join(folder, "clip000.avi")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg4", "-bf", "0", first)
    for i in range(1, 100):
        shutil.copy(first, os.path.join(folder, f"clip{i:03d}.avi"))
    out = os.path.join(work, "folder_out")
    selvane.settings(OutputExtension=5, ThumbnailSrcType=1, ImgSourcFolder=folder, UseFilter=0)
    ours = selvane.run(first, out)
    start = time.monotonic()
    os.makedirs(os.path.join(work, "ff_folder"), exist_ok=True)
    for i in range(100):
        timed(["ffmpeg", "-v", "error", "-y", "-ss", "0.0333", "-i", os.path.join(folder, f"clip{i:03d}.avi"),
               "-frames:v", "1", os.path.join(work, "ff_folder", f"clip{i:03d}.jpg")])
    theirs = time.monotonic() - start
    report("an image from each of 100 media files", ours, theirs)


def conversion_source(work):
    """The 60 s 640x480 MPEG-4 source with stereo PCM that the split uses, made once."""
    src = os.path.join(work, "split_src.avi")
    if not os.path.exists(src):
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=60", "-f", "lavfi",
               "-i", "sine=frequency=440:sample_rate=44100:duration=60", "-ac", "2",
               "-c:v", "mpeg4", "-bf", "0", "-q:v", "4", "-c:a", "pcm_s16le", src)
    return src


def whole_file(selvane, work, label, settings, ffmpeg_args, extension):
    src = conversion_source(work)
    out = os.path.join(work, "whole_out")
    shutil.rmtree(out, ignore_errors=True)
    selvane.settings(IsSplit=0, Image=0, **settings)
    ours = selvane.run(src, out)
    theirs = timed(["ffmpeg", "-v", "error", "-y", "-i", src, *ffmpeg_args, os.path.join(work, "ff_whole." + extension)])
    report(label, ours, theirs)


def bench_wav(selvane, work):
    whole_file(selvane, work, "a 60 s source to WAV", dict(OutputExtension=2), ["-vn", "-c:a", "pcm_s16le"], "wav")


def bench_mp3(selvane, work):
    # The command line takes the MP3 codec's first format: 8 kHz mono at 8 kbit/s.
    whole_file(selvane, work, "a 60 s source to MP3", dict(OutputExtension=1),
               ["-vn", "-ac", "1", "-ar", "8000", "-c:a", "libmp3lame", "-b:a", "8k"], "mp3")


def bench_mpeg1(selvane, work):
    # Default settings: 384 kbit/s video at the source's rate, 64 kbit/s audio at 32 kHz
    # (layer 1 here; the ffmpeg tool has only a layer 2 encoder).
    whole_file(selvane, work, "a 60 s source to MPEG-1", dict(OutputExtension=11),
               ["-vf", "fps=25", "-c:v", "mpeg1video", "-b:v", "384k", "-c:a", "mp2", "-ar", "32000", "-b:a", "64k",
                "-f", "mpeg"], "mpg")


def bench_mjpeg(selvane, work):
    # The compressor's default quality 0.85 is a fixed quantiser of 6.
    whole_file(selvane, work, "a 60 s source to AVI (Motion JPEG + PCM)",
               dict(OutputExtension=0, VideoCompressor="Motion JPEG", OutputDepth=1),
               ["-vf", "fps=25", "-c:v", "mjpeg", "-q:v", "6", "-c:a", "pcm_s16le"], "avi")


def bench_pngstills(selvane, work):
    bench_stills(selvane, work, extension="png", kind=7)


def peak_rss_mb(command, env):
    """Peak resident memory of one child process tree, in MB; raises when it fails."""
    # a fresh interpreter per measurement, so the peak is this command's own
    probe = subprocess.run([sys.executable, "-c",
                            "import resource,subprocess,sys;"
                            "done=subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
                            "print(done.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)",
                            *command], env=env, capture_output=True, text=True, check=True)
    code, peak = probe.stdout.split()
    if code != "0":
        raise RuntimeError(f"{command[0]} failed ({code})")
    return int(peak) / 1024.0


def bench_memory(selvane, work):
    peaks = []
    for minutes in (10, 60):
        src = os.path.join(work, f"mem_{minutes}.avi")
        ffmpeg("-f", "lavfi", "-i", f"testsrc=size=64x48:rate=25:duration={minutes * 60}", "-f", "lavfi",
               "-i", f"sine=frequency=440:sample_rate=8000:duration={minutes * 60}", "-c:v", "mpeg4", "-bf", "0",
               "-q:v", "10", "-c:a", "pcm_s16le", src)
        out = os.path.join(work, f"mem_out_{minutes}")
        selvane.settings(OutputExtension=0, IsSplit=0, Image=0)
        ours = peak_rss_mb([selvane.program, "-M", src, "-D", out + "/"],
                           dict(os.environ, SELVANE_REGISTRY_DIR=selvane.registry, QT_QPA_PLATFORM="offscreen"))
        shutil.rmtree(out, ignore_errors=True)
        # the same file from the ffmpeg tool: 32-bit RGB and the source's PCM
        theirs = peak_rss_mb(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-c:v", "rawvideo",
                              "-pix_fmt", "bgra", "-c:a", "pcm_s16le", os.path.join(work, "mem_ffmpeg.avi")],
                             dict(os.environ))
        os.remove(os.path.join(work, "mem_ffmpeg.avi"))
        peaks.append(ours)
        print(f"{'peak memory, whole-source AVI job, %d min' % minutes:48s} ours {ours:6.1f} MB   ffmpeg {theirs:6.1f} MB",
              flush=True)
        os.remove(src)
    print(f"{'memory growth 10 -> 60 min':48s} {100.0 * (peaks[1] - peaks[0]) / peaks[0]:+7.1f} %")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", nargs="*", default=["split", "stills", "folder", "memory"])
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="selvane-bench-")
    try:
        selvane = Selvane(args.build, work)
        for name in args.only:
            try:
                globals()[f"bench_{name}"](selvane, work)
            except Exception as error:  # a failing job is a figure too
                print(f"{name}: could not be measured: {error}", flush=True)
    finally:
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

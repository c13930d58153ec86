#!/usr/bin/env python3
"""End-to-end matrix: the command-line program on real media made here with the
ffmpeg tool, every output read back by independent tools.

Each group is one CTest entry; the cases of a group run side by side. A case
fails when an output is unreadable, has the wrong size, rate, frame or sample
count, when its first picture is not the source's frame at the clip start, when
its audio is not the source's samples of the clip, or when a failing job leaves
an output behind.
"""
import argparse
import math
import concurrent.futures
import os
import shutil
import sys
import tempfile
import threading
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_lib as E  # noqa: E402

# name: (duration s, video filter graph input, ffmpeg options, lossy video)
SOURCES = {
    "mpeg4_25.avi": ("testsrc2=size=642x362:rate=25", ["-c:v", "mpeg4", "-q:v", "2", "-g", "250", "-c:a", "pcm_s16le"],
                     "sine=frequency=440:sample_rate=44100", ["-ac", "2"]),
    # testsrc draws RGB, so odd sizes stay odd
    "mjpeg_2997.avi": ("testsrc=size=321x241:rate=30000/1001",
                       ["-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj444p", "-c:a", "pcm_u8"],
                       "sine=frequency=300:sample_rate=22050", ["-ac", "1"]),
    "raw_15.avi": ("testsrc=size=175x99:rate=15", ["-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"],
                   "sine=frequency=500:sample_rate=8000", ["-ac", "1"]),
    "mpeg4_320.avi": ("testsrc2=size=320x240:rate=25", ["-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le"],
                      "sine=frequency=440:sample_rate=22050", ["-ac", "2"]),
    "h264_23976.mp4": ("testsrc2=size=642x362:rate=24000/1001",
                       ["-c:v", "libx264", "-crf", "12", "-g", "300", "-pix_fmt", "yuv420p", "-c:a", "aac"],
                       "sine=frequency=440:sample_rate=48000", ["-ac", "2"]),
    "h264_25.mov": ("testsrc2=size=174x98:rate=25",
                    ["-c:v", "libx264", "-crf", "12", "-g", "100", "-bf", "2", "-pix_fmt", "yuv420p",
                     "-c:a", "pcm_s16le"], "sine=frequency=440:sample_rate=44100", ["-ac", "2"]),
    "mpeg1_25.mpg": ("testsrc2=size=352x288:rate=25", ["-c:v", "mpeg1video", "-q:v", "2", "-g", "25", "-bf", "2",
                                                      "-c:a", "mp2", "-b:a", "192k", "-f", "mpeg"],
                     "sine=frequency=440:sample_rate=44100", ["-ac", "2"]),
    # default GOP and audio layout: the first audio packet read after a seek is a torn frame
    "mpeg1_12.mpg": ("testsrc=size=176x112:rate=25", ["-c:v", "mpeg1video", "-q:v", "2", "-c:a", "mp2", "-f", "mpeg"],
                     "aevalsrc='0.6*sin(2*PI*(200+300*t)*t)+0.05*random(0)':s=44100", ["-ac", "1"]),
    # sound that starts half a second after the picture (and ends with it)
    "late_pcm.mov": ("testsrc=size=176x100:rate=25", ["-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le"],
                     "aevalsrc='0.6*sin(2*PI*(200+300*t)*t)+0.05*random(0)':s=22050", ["-ac", "1"], 0.5),
    "late_aac.mp4": ("testsrc=size=176x100:rate=25", ["-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p",
                                                      "-c:a", "aac"],
                     "sine=frequency=440:sample_rate=48000", ["-ac", "2"], 0.5),
    # AVI as often downloaded: MPEG-4 under an XVID tag with MP3 sound; and with AC-3 sound
    "xvid_mp3.avi": ("testsrc2=size=320x240:rate=25", ["-c:v", "mpeg4", "-q:v", "2", "-vtag", "XVID",
                                                      "-c:a", "libmp3lame", "-b:a", "128k"],
                     "sine=frequency=440:sample_rate=44100", ["-ac", "2"]),
    "ac3_48.avi": ("testsrc2=size=320x240:rate=25", ["-c:v", "mpeg4", "-q:v", "2", "-c:a", "ac3"],
                   "sine=frequency=440:sample_rate=48000", ["-ac", "2"]),
    "mpeg2_2997.mpg": ("testsrc2=size=642x362:rate=30000/1001",
                       ["-c:v", "mpeg2video", "-q:v", "2", "-g", "15", "-bf", "2", "-c:a", "mp2", "-b:a", "192k",
                        "-f", "vob"], "sine=frequency=440:sample_rate=48000", ["-ac", "2"]),
}
LOSSLESS_VIDEO_OUT = 3.0  # mean difference allowed for a decode compared across two decoders' colour conversion

# (rate, channels, sample coding): 8/16/24-bit PCM (24 comes out as 16), and block-coded ADPCM decoded to 16 bits
WAVS = [(rate, ch, bits) for rate, ch, bits in
        [(8000, 1, 8), (22050, 2, 16), (44100, 1, 16), (48000, 2, 8), (44100, 2, 16), (48000, 1, 16),
         (48000, 2, 24), (22050, 2, "ima"), (11025, 1, "ms")]]


def make_source(folder, name, seconds):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        return path
    if name in SOURCES:
        video, vopts, audio, aopts, *late = SOURCES[name]
        delay = late[0] if late else 0
        shift = ["-itsoffset", str(delay)] if delay else []
        E.ffmpeg("-f", "lavfi", "-i", f"{video}:duration={seconds}", *shift, "-f", "lavfi", "-i",
                 f"{audio}:duration={seconds - delay}", "-map", "0:v", "-map", "1:a", *aopts, *vopts, path)
    elif name.startswith("tone_"):  # tone_<rate>_<ch>_<bits or ADPCM kind>.wav
        _, rate, ch, bits = os.path.splitext(name)[0].split("_")
        codec = {"8": "pcm_u8", "16": "pcm_s16le", "24": "pcm_s24le", "ima": "adpcm_ima_wav", "ms": "adpcm_ms"}[bits]
        # a chirp-like mix so that a shift by any number of samples shows
        E.ffmpeg("-f", "lavfi", "-i", f"aevalsrc='0.6*sin(2*PI*(200+300*t)*t)+0.05*random(0)':s={rate}:d={seconds}",
                 "-ac", ch, "-c:a", codec, path)
    # song_cbr / song_vbr / song_lsf (22.05 kHz mono, short frames) / song_notag (VBR without an info tag) .mp3
    elif name.startswith("song_"):
        opts = {"cbr": ["-b:a", "128k"], "vbr": ["-q:a", "4"], "lsf": ["-b:a", "32k", "-ar", "22050", "-ac", "1"],
                "notag": ["-q:a", "4", "-write_xing", "0"]}[os.path.splitext(name)[0][5:]]
        E.ffmpeg("-f", "lavfi", "-i", f"aevalsrc='0.6*sin(2*PI*(200+300*t)*t)':s=44100:d={seconds}", "-ac", "2",
                 "-c:a", "libmp3lame", *opts, path)
    else:
        raise ValueError(name)
    return path


class Ctx:
    def __init__(self, build, root):
        self.build, self.root = build, root
        self.lock = threading.Lock()

    def source(self, name, seconds=5):
        # one folder per length; made once, under a lock, whichever case asks first
        folder = os.path.join(self.root, f"media{seconds}")
        with self.lock:
            os.makedirs(folder, exist_ok=True)
            return make_source(folder, name, seconds)

    def case(self, name):
        return E.Case(self.build, name, self.root)


def expect_listing(case, expected, failures, label):
    got = case.listing()
    if got != sorted(expected):
        failures.append(f"{label}: wrote {got}, expected {sorted(expected)}")
        return False
    return True


def run_ok(case, src, values, failures, label, **kw):
    code, err = case.run(src, values, **kw)
    if code != 0:
        failures.append(f"{label}: exit {code}: {err.strip()[-600:]}")
        return False
    return True


def check_avi_clip(src, out, start, stop, failures, label, audio=None, video_tol=LOSSLESS_VIDEO_OUT,
                   size=None, codec=None):
    """One AVI clip: readable, video stream first at 25 fps, frame count, the
    first frame, and the audio samples of [start, stop)."""
    err = E.errors_on_decode(out)
    if err:
        failures.append(f"{label}: ffmpeg reports on decoding: {err[:400]}")
    streams = E.probe(out, "stream=codec_type,codec_name,r_frame_rate,width,height")
    first = streams.split("\n")[0] if streams else ""
    if not first.startswith(codec or ""):
        failures.append(f"{label}: first stream {first!r}, expected codec {codec}")
    if "video" not in first or "25/1" not in first:
        failures.append(f"{label}: first stream is {first!r}, expected video at 25/1")
    w, h = size or E.video_size(src)
    if E.video_size(out) != (w, h):
        failures.append(f"{label}: picture {E.video_size(out)}, expected {(w, h)}")
    frames = E.count_frames(out)
    exact = (stop - start) * 25
    # a clip that ends inside a frame time may end with or without that frame
    allowed = {math.floor(exact + 1e-6), math.ceil(exact - 1e-6)}
    if frames not in allowed:
        failures.append(f"{label}: {frames} frames, expected {sorted(allowed)} for {stop - start:.4f}s")
    E.check_first_frame(src, out, start, video_tol, failures, label)
    if audio:
        rate, ch, exact = audio
        got = E.probe(out, "stream=sample_rate,channels", "a:0")
        if got != f"{rate},{ch}":
            failures.append(f"{label}: audio {got!r}, expected {rate},{ch}")
        else:
            origin, audio_end = audio_timing(src)
            E.check_samples(src, out, rate, ch, start, min(stop, audio_end), failures, label + " audio",
                            exact=exact, origin=origin)


def audio_timing(src):
    """Clip times count from the earliest start of any stream (the file's start
    time): where that lies in the audio stream, and where the audio ends."""
    f = E.probe(src, "format=start_time")
    a = E.probe(src, "stream=start_time,duration", "a:0").split(",")
    try:
        origin = float(f) - float(a[0])
    except ValueError:
        origin = 0.0
    # the end of what a decoder gives (encoder padding included), in clip time
    rate, ch = E.probe(src, "stream=sample_rate,channels", "a:0").split(",")[:2]
    samples = len(E.pcm(src, int(rate), int(ch))) // (2 * int(ch))
    try:
        end = float(a[0]) + samples / int(rate) - float(f)
    except (ValueError, IndexError):
        end = 1e9
    return origin, end


def source_audio(src):
    got = E.probe(src, "stream=sample_rate,channels,codec_name", "a:0").split(",")
    return got[0], int(got[1]), int(got[2])


# ---- groups -------------------------------------------------------------------------------------

def group_video(ctx):
    """Every video source into uncompressed AVI clips of 2 s with PCM sound."""
    cases = []
    # MPEG-2 is refused (failures group); mpeg1_12 is split finer in the ranges group
    for name in [n for n in SOURCES if n not in ("mpeg2_2997.mpg", "mpeg1_12.mpg")]:
        def job(name=name):
            failures = []
            src = ctx.source(name, 5)
            c = ctx.case("video-" + name)
            if not run_ok(c, src, {"OutputExtension": 0, "IsSplit": 1, "Interval": 2, "TimeFormat": 0},
                          failures, name):
                return failures
            stem = os.path.splitext(name)[0]
            clips = [f"{stem}{i:03d}.avi" for i in range(3)]
            if not expect_listing(c, clips, failures, name):
                return failures
            codec, rate, ch = source_audio(src)
            exact = codec.startswith("pcm")
            duration = float(E.probe(src, "format=duration"))
            for i, (s, e) in enumerate([(0, 2), (2, 4), (4, duration)]):
                check_avi_clip(src, c.path(clips[i]), s, e, failures, f"{name} clip {i}",
                               audio=(rate, ch, exact), codec="rawvideo")
            return failures
        cases.append((name, job))
    return cases


def group_ranges(ctx):
    """Ranges files, split by length in each unit, with and without the exact option."""
    cases = []

    def ranges_job():
        failures = []
        src = ctx.source("mpeg4_25.avi", 8)
        c = ctx.case("ranges")
        zone = os.path.join(c.dir, "ranges.txt")
        with open(zone, "w", newline="") as f:
            f.write("0:0:1.240-0:0:2.0\r\n\r\n0:0:3.0-0:0:6.520\r\n0:0:7.0\r\n")
        if not run_ok(c, src, {"OutputExtension": 0, "Point": 1, "ZoneFile": zone, "IsSplit": 1, "Interval": 2},
                      failures, "ranges"):
            return failures
        want = [("mpeg4_25_00_000.avi", 1.24, 2.0), ("mpeg4_25_01_001.avi", 3.0, 5.0),
                ("mpeg4_25_01_002.avi", 5.0, 6.52), ("mpeg4_25_02_003.avi", 7.0, 8.0)]
        if expect_listing(c, [w[0] for w in want], failures, "ranges"):
            for f, s, e in want:
                check_avi_clip(src, c.path(f), s, e, failures, "ranges " + f, audio=(44100, 2, True),
                               codec="rawvideo")
        return failures
    cases.append(("ranges", ranges_job))

    # (label, source, unit, length, exact, expected clips as (start, stop))
    table = [
        ("frames-2997", "mjpeg_2997.avi", 2, 45, 0, 4.0),
        ("ms-15", "raw_15.avi", 1, 1500, 0, 4.0),
        ("ms-15-exact", "raw_15.avi", 1, 1500, 1, 4.0),
        ("seconds-23976-exact", "h264_23976.mp4", 0, 3, 1, 7.0),
        ("ms-mpeg1-gop12", "mpeg1_12.mpg", 1, 1000, 0, 6.0),
    ]
    for label, name, unit, length, exact, seconds in table:
        def job(label=label, name=name, unit=unit, length=length, exact=exact, seconds=seconds):
            failures = []
            src = ctx.source(name, seconds)
            c = ctx.case("split-" + label)
            if not run_ok(c, src, {"OutputExtension": 0, "IsSplit": 1, "Interval": length, "TimeFormat": unit,
                                   "Exactly": exact}, failures, label):
                return failures
            # in 100-ns units, as the program counts: a frame lasts the rounded 10^7 / rate
            if unit == 0:
                step = length * E.UNIT
            elif unit == 1:
                step = length * E.UNIT // 1000
            else:
                num, den = E.probe(src, "stream=r_frame_rate", "v:0").split("/")
                step = length * round(E.UNIT * int(den) / int(num))
            duration = round(float(E.probe(src, "format=duration")) * E.UNIT)
            clips = [(s, min(s + step, duration)) for s in range(0, duration, step)]
            if exact:
                clips = [cl for cl in clips if cl[1] - cl[0] >= step]
            clips = [(a / E.UNIT, b / E.UNIT) for a, b in clips]
            stem = os.path.splitext(name)[0]
            names = [f"{stem}{i:03d}.avi" for i in range(len(clips))]
            if expect_listing(c, names, failures, label):
                codec, rate, ch = source_audio(src)
                for i, (s, e) in enumerate(clips):
                    check_avi_clip(src, c.path(names[i]), s, e, failures, f"{label} clip {i}",
                                   audio=(rate, ch, codec.startswith("pcm")), codec="rawvideo")
            return failures
        cases.append((label, job))
    return cases


VIDEO_COMPRESSORS = [("Motion JPEG", "mjpeg", 10.0), ("MPEG-4 Part 2", "mpeg4", 10.0), ("H.264", "h264", 10.0),
                     ("HuffYUV", "huffyuv", LOSSLESS_VIDEO_OUT), ("FFV1", "ffv1", LOSSLESS_VIDEO_OUT),
                     ("Cinepak", "cinepak", 14.0), ("Video-1", "msvideo1", 14.0),
                     ("Ut Video", "utvideo", LOSSLESS_VIDEO_OUT), ("ZMBV", "zmbv", LOSSLESS_VIDEO_OUT)]
AUDIO_CODECS = [("IMA ADPCM", "adpcm_ima_wav"), ("Microsoft ADPCM", "adpcm_ms"), ("CCITT A-Law", "pcm_alaw"),
                ("CCITT u-Law", "pcm_mulaw"), ("GSM 6.10", "gsm_ms"), ("MPEG Layer-3", "mp3")]


def group_compressors(ctx):
    """AVI with each video compressor and each audio codec, odd sizes included."""
    cases = []
    for i, (vname, vcodec, tol) in enumerate(VIDEO_COMPRESSORS):
        aname, acodec = AUDIO_CODECS[i % len(AUDIO_CODECS)]
        # two of them take only sizes in multiples of 4
        src_name = "mpeg4_320.avi" if vcodec in ("cinepak", "msvideo1") else \
            "mpeg4_25.avi" if i % 2 == 0 else "raw_15.avi"

        def job(vname=vname, vcodec=vcodec, tol=tol, aname=aname, acodec=acodec, src_name=src_name):
            failures = []
            label = f"{vname}+{aname} from {src_name}"
            src = ctx.source(src_name, 4)
            c = ctx.case("codec-" + vcodec)
            if not run_ok(c, src, {"OutputExtension": 0, "IsSplit": 1, "Interval": 2, "VideoCompressor": vname,
                                   "AudioCompressor": aname}, failures, label):
                return failures
            stem = os.path.splitext(src_name)[0]
            clips = [f"{stem}000.avi", f"{stem}001.avi"]
            if expect_listing(c, clips, failures, label):
                for k, f in enumerate(clips):
                    out = c.path(f)
                    check_avi_clip(src, out, 2 * k, 2 * k + 2, failures, f"{label} clip {k}", video_tol=tol,
                                   codec=vcodec)
                    got = E.probe(out, "stream=codec_name", "a:0")
                    if got != acodec:
                        failures.append(f"{label} clip {k}: audio codec {got!r}, expected {acodec}")
                    dur = E.probe(out, "stream=duration", "a:0")
                    try:
                        if abs(float(dur) - 2.0) > 0.08:
                            failures.append(f"{label} clip {k}: audio lasts {dur}s, expected 2")
                    except ValueError:
                        pass
            return failures
        cases.append((vname, job))
    return cases


def group_audio(ctx):
    """WAV and MP3 sources into WAV clips exact to the sample, and MP3 output."""
    cases = []
    for rate, ch, bits in WAVS:
        name = f"tone_{rate}_{ch}_{bits}.wav"

        def job(name=name, rate=rate, ch=ch, bits=bits):
            failures = []
            src = ctx.source(name, 5)
            c = ctx.case("wav-" + name)
            zone = os.path.join(c.dir, "ranges.txt")
            with open(zone, "w") as f:
                # milliseconds after the point: 1.500 is one and a half seconds
                f.write("0:0:0.000-0:0:1.500\n0:0:1.237-0:0:3.001\n0:0:3.500\n")
            if not run_ok(c, src, {"OutputExtension": 2, "Point": 1, "ZoneFile": zone, "Video": 1}, failures, name):
                return failures
            stem = os.path.splitext(name)[0]
            # ADPCM decodes to whole blocks: its end is where the decoded samples end
            want = [(f"{stem}_00_000.wav", 0, 1.5), (f"{stem}_01_001.wav", 1.237, 3.001),
                    (f"{stem}_02_002.wav", 3.5, 5.0 if isinstance(bits, int) else audio_timing(src)[1])]
            if expect_listing(c, [w[0] for w in want], failures, name):
                fmt = "u8" if bits == 8 else "s16le"
                for f, s, e in want:
                    out = c.path(f)
                    got = E.probe(out, "stream=codec_name,sample_rate,channels")
                    codec = "pcm_u8" if bits == 8 else "pcm_s16le"
                    if got != f"{codec},{rate},{ch}":
                        failures.append(f"{name} {f}: {got!r}, expected {codec},{rate},{ch}")
                    E.check_samples(src, out, rate, ch, s, e, failures, f"{name} {f}", fmt=fmt)
            return failures
        cases.append((name, job))

    for kind in ["cbr", "vbr", "lsf", "notag"]:
        name = f"song_{kind}.mp3"

        def job(name=name):
            failures = []
            src = ctx.source(name, 6)
            c = ctx.case("mp3-" + name)
            # The encoder's padding of the last frame is no part of the audio:
            # no fourth clip of a few ms is made of it.
            if not run_ok(c, src, {"OutputExtension": 2, "IsSplit": 1, "Interval": 2}, failures, name):
                return failures
            stem = os.path.splitext(name)[0]
            # without an info tag nothing tells the padding from the sound: the clips run to the decoded end
            end = 6.0 if "notag" not in name else audio_timing(src)[1]
            clips = [f"{stem}{i:03d}.wav" for i in range(math.ceil(end / 2 - 1e-6))]
            if expect_listing(c, clips, failures, name):
                rate, ch = (int(v) for v in E.probe(src, "stream=sample_rate,channels", "a:0").split(",")[:2])
                for i, f in enumerate(clips):
                    E.check_samples(src, c.path(f), rate, ch, 2 * i, min(2 * i + 2, end), failures, f"{name} {f}",
                                    exact=False)
            return failures
        cases.append((name + " to wav", job))

    def mp3_out():
        failures = []
        src = ctx.source("tone_44100_2_16.wav", 5)
        c = ctx.case("mp3-out")
        if not run_ok(c, src, {"OutputExtension": 1, "IsSplit": 1, "Interval": 2}, failures, "mp3 out"):
            return failures
        clips = [f"tone_44100_2_16{i:03d}.mp3" for i in range(3)]
        if expect_listing(c, clips, failures, "mp3 out"):
            for i, f in enumerate(clips):
                out = c.path(f)
                err = E.errors_on_decode(out)
                if err:
                    failures.append(f"mp3 out {f}: {err[:300]}")
                if E.probe(out, "stream=codec_name") != "mp3":
                    failures.append(f"mp3 out {f}: not mp3")
                want = 1.0 if i == 2 else 2.0
                # decoded, the clip holds the encoder's delay and padding too: at
                # most two frames of 1152 samples more
                rate = int(E.probe(out, "stream=sample_rate"))
                ch = int(E.probe(out, "stream=channels"))
                got = len(E.pcm(out, rate, ch)) / (2 * ch) / rate
                if not want <= got <= want + 2304 / rate:
                    failures.append(f"mp3 out {f}: decodes to {got:.4f}s, expected {want}s plus the encoder's delay")
        return failures
    cases.append(("mp3 output", mp3_out))

    def avi_audio_only():
        failures = []
        src = ctx.source("tone_22050_2_16.wav", 5)
        c = ctx.case("avi-from-wav")
        if not run_ok(c, src, {"OutputExtension": 0, "IsSplit": 1, "Interval": 2}, failures, "avi from wav"):
            return failures
        clips = [f"tone_22050_2_16{i:03d}.avi" for i in range(3)]
        if expect_listing(c, clips, failures, "avi from wav"):
            for i, f in enumerate(clips):
                E.check_samples(src, c.path(f), 22050, 2, 2 * i, min(5, 2 * i + 2), failures, "avi from wav " + f)
        return failures
    cases.append(("avi from wav", avi_audio_only))
    return cases


IMAGE_KINDS = [(3, "bmp", "bmp"), (4, "gif", "gif"), (5, "jpg", "mjpeg"), (6, "tiff", "tiff"), (7, "png", "png")]


def check_image_reader(path, ext, failures, label):
    tools = {"jpg": ["djpeg", "-outfile", "/dev/null", path], "png": ["pngcheck", "-q", path],
             "tiff": ["tiffinfo", "-D", path], "gif": ["giftext", path]}
    if ext in tools:
        done = E.sh(tools[ext], text=True)
        if done.returncode != 0 or ("tiff" == ext and "rror" in done.stderr):
            failures.append(f"{label}: {tools[ext][0]} refuses it: {(done.stderr or done.stdout)[:300]}")
    err = E.errors_on_decode(path)
    if err:
        failures.append(f"{label}: ffmpeg reports {err[:300]}")


def image_tolerance(ext):
    return {"jpg": 14.0, "gif": 12.0}.get(ext, LOSSLESS_VIDEO_OUT)


def group_stills(ctx):
    """Stills of each format per clip from sources of odd sizes, and thumbnails."""
    cases = []
    sources = ["raw_15.avi", "mjpeg_2997.avi", "h264_25.mov", "mpeg1_25.mpg", "h264_23976.mp4"]
    for k, (kind, ext, codec) in enumerate(IMAGE_KINDS):
        src_name = sources[k % len(sources)]

        def job(kind=kind, ext=ext, codec=codec, src_name=src_name):
            failures = []
            label = f"{ext} from {src_name}"
            src = ctx.source(src_name, 5)
            c = ctx.case("still-" + ext)
            if not run_ok(c, src, {"OutputExtension": kind, "IsSplit": 1, "Interval": 2, "Quality": 95},
                          failures, label):
                return failures
            stem = os.path.splitext(src_name)[0]
            names = [f"{stem}{i:03d}.{ext}" for i in range(3)]
            if expect_listing(c, names, failures, label):
                for i, f in enumerate(names):
                    out = c.path(f)
                    check_image_reader(out, ext, failures, f"{label} {f}")
                    if E.probe(out, "stream=codec_name") != codec:
                        failures.append(f"{label} {f}: codec {E.probe(out, 'stream=codec_name')}")
                    if E.video_size(out) != E.video_size(src):
                        failures.append(f"{label} {f}: size {E.video_size(out)}, expected {E.video_size(src)}")
                    else:
                        E.check_first_frame(src, out, 2 * i, image_tolerance(ext), failures, f"{label} {f}")
            return failures
        cases.append((f"{ext} from {src_name}", job))

    for from_source in (0, 1):
        def thumbs(from_source=from_source):
            failures = []
            label = f"thumbnails from {'source' if from_source else 'clip'}"
            src = ctx.source("mpeg1_25.mpg", 5)
            c = ctx.case("thumbs%d" % from_source)
            if not run_ok(c, src, {"OutputExtension": 0, "IsSplit": 1, "Interval": 2, "Image": 1,
                                   "ImaFromSource": from_source, "ImageType": "PNG"}, failures, label):
                return failures
            names = []
            for i in range(3):
                names += [f"mpeg1_25{i:03d}.avi", f"mpeg1_25{i:03d}.png"]
            if expect_listing(c, names, failures, label):
                for i in range(3):
                    png = c.path(f"mpeg1_25{i:03d}.png")
                    check_image_reader(png, "png", failures, label + " " + png)
                    E.check_first_frame(src, png, 2 * i, LOSSLESS_VIDEO_OUT + 2, failures, f"{label} {i}")
            return failures
        cases.append((f"thumbnails {from_source}", thumbs))

    def folder():
        failures = []
        c = ctx.case("folder")
        media = os.path.join(c.dir, "media")
        os.makedirs(media)
        for name in ["raw_15.avi", "mpeg1_25.mpg", "mpeg4_25.avi"]:
            shutil.copy(ctx.source(name, 3), media)
        if not run_ok(c, "", {"OutputExtension": 7, "ThumbnailSrcType": 1, "ImgSourcFolder": media},
                      failures, "folder"):
            return failures
        names = ["mpeg1_25.png", "mpeg4_25.png", "raw_15.png"]
        if expect_listing(c, names, failures, "folder"):
            for n in names:
                out = c.path(n)
                check_image_reader(out, "png", failures, "folder " + n)
                src = next(os.path.join(media, m) for m in os.listdir(media) if m.startswith(n[:-4]))
                if E.video_size(out) != E.video_size(src):
                    failures.append(f"folder {n}: size {E.video_size(out)}, expected {E.video_size(src)}")
                else:
                    E.check_first_frame(src, out, 1 / 30, LOSSLESS_VIDEO_OUT + 2, failures, "folder " + n)
        return failures
    cases.append(("folder images", folder))
    return cases


def group_mpeg(ctx):
    """MPEG-1 output (sizes in multiples of 16), also resized from an odd size."""
    cases = []
    table = [("mpeg1_25.mpg", {}), ("mpeg4_320.avi", {}),
             ("mjpeg_2997.avi", {"Resize": 1, "MoveWidth": 320, "MoveHeight": 240})]
    for name, extra in table:
        def job(name=name, extra=extra):
            failures = []
            src = ctx.source(name, 5)
            c = ctx.case("mpg-" + name)
            values = {"OutputExtension": 11, "IsSplit": 1, "Interval": 2}
            values.update(extra)
            if not run_ok(c, src, values, failures, name):
                return failures
            stem = os.path.splitext(name)[0]
            clips = [f"{stem}{i:03d}.mpg" for i in range(3)]
            if expect_listing(c, clips, failures, name):
                for i, f in enumerate(clips):
                    out = c.path(f)
                    err = E.errors_on_decode(out)
                    if err:
                        failures.append(f"{name} {f}: {err[:300]}")
                    if "mpeg1video" not in E.probe(out, "stream=codec_name"):
                        failures.append(f"{name} {f}: no MPEG-1 video")
                    want_size = (extra["MoveWidth"], extra["MoveHeight"]) if extra else E.video_size(src)
                    if E.video_size(out) != want_size:
                        failures.append(f"{name} {f}: picture {E.video_size(out)}, expected {want_size}")
                    want = 1.0 if i == 2 else 2.0
                    frames = E.count_frames(out)
                    if abs(frames - want * 25) > 1:
                        failures.append(f"{name} {f}: {frames} frames, expected {want * 25:.0f}")
                    if not extra:
                        E.check_first_frame(src, out, 2 * i, 12.0, failures, f"{name} {f}")
            return failures
        cases.append((name, job))
    return cases


def group_failures(ctx):
    """Jobs that must fail leave nothing that looks like an output."""
    cases = []

    def write(path, data):
        with open(path, "wb") as f:
            f.write(data)
        return path

    def silent_film(folder):
        path = os.path.join(folder, "silent.avi")
        E.ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "mpeg4", path)
        return path

    # (label, makes the source in the case's folder, output kind, text the program must say)
    table = [
        ("missing source", lambda d: os.path.join(d, "nothing.avi"), 0, ""),
        ("text as avi", lambda d: write(os.path.join(d, "text.avi"), b"not media\n" * 50), 0, ""),
        ("text as wav to wav", lambda d: write(os.path.join(d, "text.wav"), b"RIFF\0\0\0\0WAVE" + b"x" * 100), 2, ""),
        ("text as mpg to jpeg", lambda d: write(os.path.join(d, "text.mpg"), b"\0\0\1\xba" + b"\xff" * 300), 5, ""),
        ("wav split by frames", lambda d: ctx.source("tone_8000_1_8.wav", 3), "frames",
         "The format media file don't contain video stream."),
        ("a compressor refusing the size", lambda d: ctx.source("mpeg4_25.avi", 3),
         {"OutputExtension": 0, "VideoCompressor": "Video-1"}, "Cannot connect Video Codec"),
        ("mpeg-1 of a size not in 16s", lambda d: ctx.source("mpeg4_25.avi", 3), 11,
         "The Mpeg-1 horizontal picture size and vertical picture size should be multiple of 16."),
        ("mpeg-2 to avi", lambda d: ctx.source("mpeg2_2997.mpg", 3), 0,
         "MPEG-2 format not supported in current version."),
        ("mpeg-2 to mp3", lambda d: ctx.source("mpeg2_2997.mpg", 3), 1,
         "MPEG-2 format not supported in current version."),
        ("stills of a sound file", lambda d: ctx.source("tone_22050_2_16.wav", 3), 7,
         "The format media file don't contain video stream."),
        ("wav of a silent film", lambda d: silent_film(d), 2, ""),
    ]
    for label, make, kind, says in table:
        def job(label=label, make=make, kind=kind, says=says):
            failures = []
            c = ctx.case("fail")
            src = make(c.dir)
            values = kind if isinstance(kind, dict) else {"OutputExtension": kind if isinstance(kind, int) else 0}
            if kind == "frames":
                values.update({"IsSplit": 1, "Interval": 10, "TimeFormat": 2})
            code, err = c.run(src, values, limit=120)
            if code == 0:
                failures.append(f"{label}: exited 0")
            elif code is None:
                failures.append(f"{label}: {err}")
            elif not err.strip():
                failures.append(f"{label}: failed without saying why")
            elif says and says not in err:
                failures.append(f"{label}: said {err.strip()[:300]!r}, expected {says!r}")
            if c.listing():
                failures.append(f"{label}: left {c.listing()} behind")
            return failures
        cases.append((label, job))
    return cases


def group_options(ctx):
    """Colour depths, resize and crop of video and images, PCM conversion, thumbnails of each format."""
    cases = []
    # InputDepth index: the RGB format the AVI is pinned to, as ffprobe names it
    depths = [(0, "bgra", 3.0), (1, "bgr24", 3.0), (2, "rgb565le", 8.0), (3, "rgb555le", 10.0), (4, "pal8", 40.0)]
    for index, pix, tol in depths:
        def job(index=index, pix=pix, tol=tol):
            failures = []
            label = f"depth {index}"
            src = ctx.source("raw_15.avi", 3)
            c = ctx.case(f"depth{index}")
            if not run_ok(c, src, {"OutputExtension": 0, "InputDepth": index, "OutputDepth": index, "IsSplit": 1,
                                   "Interval": 2}, failures, label):
                return failures
            if expect_listing(c, ["raw_15000.avi", "raw_15001.avi"], failures, label):
                for k, f in enumerate(["raw_15000.avi", "raw_15001.avi"]):
                    out = c.path(f)
                    got = E.probe(out, "stream=pix_fmt", "v:0")
                    if got != pix:
                        failures.append(f"{label} {f}: pixels {got!r}, expected {pix}")
                    err = E.errors_on_decode(out)
                    if err:
                        failures.append(f"{label} {f}: {err[:300]}")
                    if E.video_size(out) != E.video_size(src):
                        failures.append(f"{label} {f}: size {E.video_size(out)}")
                    else:
                        E.check_first_frame(src, out, 2 * k, tol, failures, f"{label} {f}")
            return failures
        cases.append((f"depth {index}", job))

    # (label, settings, expected size)
    sizes = [("stretch to odd", {"Resize": 1, "MoveWidth": 161, "MoveHeight": 97, "State": 0}, (161, 97)),
             # the crop is a rectangle in picture coordinates, top-down, right and bottom exclusive;
             # without a size of its own the cropped picture is stretched back to the decoded size
             ("crop", {"VUseCrop": 1, "VCropLeft": 11, "VCropTop": 7, "VCropRight": 622, "VCropBottom": 358},
              (642, 362)),
             ("crop and resize", {"VUseCrop": 1, "VCropLeft": 3, "VCropTop": 2, "VCropRight": 640, "VCropBottom": 361,
                                  "Resize": 1, "MoveWidth": 322, "MoveHeight": 182}, (322, 182))]
    for label, values, size in sizes:
        def job(label=label, values=values, size=size):
            failures = []
            src = ctx.source("mpeg4_25.avi", 3)
            c = ctx.case("size")
            v = {"OutputExtension": 0, "IsSplit": 1, "Interval": 2}
            v.update(values)
            if not run_ok(c, src, v, failures, label):
                return failures
            if expect_listing(c, ["mpeg4_25000.avi", "mpeg4_25001.avi"], failures, label):
                for f in ["mpeg4_25000.avi", "mpeg4_25001.avi"]:
                    out = c.path(f)
                    err = E.errors_on_decode(out)
                    if err:
                        failures.append(f"{label} {f}: {err[:300]}")
                    if E.video_size(out) != size:
                        failures.append(f"{label} {f}: size {E.video_size(out)}, expected {size}")
                    if E.count_frames(out) != 50 and f.endswith("000.avi"):
                        failures.append(f"{label} {f}: {E.count_frames(out)} frames")
                    if f.endswith("000.avi") and E.video_size(out) == size:
                        # the first frame against ffmpeg's crop and scale of the source's first frame
                        left, top = values.get("VCropLeft", 0), values.get("VCropTop", 0)
                        w = values.get("VCropRight", 642) - left
                        h = values.get("VCropBottom", 362) - top
                        ref = E.frames_rgb(src, 1, size=size, extra=["-vf", f"crop={w}:{h}:{left}:{top},"
                                                                     f"scale={size[0]}:{size[1]}"])
                        got = E.frames_rgb(out, 1, size=size)
                        d = E.mean_diff(ref[0], got[0]) if ref and got else 1e9
                        if d > 12:
                            failures.append(f"{label} {f}: picture differs from the source cropped and scaled "
                                            f"by {d:.2f}")
            return failures
        cases.append((label, job))

    def image_size():
        failures = []
        src = ctx.source("mjpeg_2997.avi", 3)
        c = ctx.case("imgsize")
        if not run_ok(c, src, {"OutputExtension": 5, "ImaEnabled": 1, "ImaWidth": 99, "ImaHeight": 77,
                               "IsSplit": 1, "Interval": 1}, failures, "image size"):
            return failures
        names = [f"mjpeg_2997{i:03d}.jpg" for i in range(3)]
        if expect_listing(c, names, failures, "image size"):
            for n in names:
                check_image_reader(c.path(n), "jpg", failures, "image size " + n)
                if E.video_size(c.path(n)) != (99, 77):
                    failures.append(f"image size {n}: {E.video_size(c.path(n))}, expected (99, 77)")
        return failures
    cases.append(("image size", image_size))

    def pcm_in_avi():
        failures = []
        src = ctx.source("mpeg4_25.avi", 3)
        c = ctx.case("pcm")
        if not run_ok(c, src, {"OutputExtension": 0, "pcm_SamplingRate": 4, "pcm_Channell": 1, "pcm_Precision": 1,
                               "IsSplit": 1, "Interval": 2}, failures, "pcm in avi"):
            return failures
        if expect_listing(c, ["mpeg4_25000.avi", "mpeg4_25001.avi"], failures, "pcm in avi"):
            for f, want in [("mpeg4_25000.avi", 2.0), ("mpeg4_25001.avi", 1.0)]:
                out = c.path(f)
                got = E.probe(out, "stream=codec_name,sample_rate,channels", "a:0")
                if got != "pcm_u8,22050,1":
                    failures.append(f"pcm in avi {f}: audio {got!r}, expected pcm_u8,22050,1")
                n = len(E.pcm(out, 22050, 1, "u8"))
                if abs(n - want * 22050) > 1:
                    failures.append(f"pcm in avi {f}: {n} samples, expected {want * 22050:.0f}")
        return failures
    cases.append(("pcm in avi", pcm_in_avi))

    for kind, ext, codec in [("BMP", "bmp", "bmp"), ("GIF", "gif", "gif"), ("JPEG", "jpg", "mjpeg"),
                             ("TIFF", "tiff", "tiff")]:
        def thumbs(kind=kind, ext=ext, codec=codec):
            failures = []
            label = f"thumbnails in {kind}"
            src = ctx.source("raw_15.avi", 3)
            c = ctx.case("thumb" + ext)
            if not run_ok(c, src, {"OutputExtension": 0, "IsSplit": 1, "Interval": 2, "Image": 1, "ImaFromSource": 0,
                                   "ImageType": kind}, failures, label):
                return failures
            names = ["raw_15000.avi", f"raw_15000.{ext}", "raw_15001.avi", f"raw_15001.{ext}"]
            if expect_listing(c, names, failures, label):
                for i in range(2):
                    img = c.path(f"raw_15{i:03d}.{ext}")
                    check_image_reader(img, ext, failures, f"{label} {i}")
                    if E.probe(img, "stream=codec_name") != codec:
                        failures.append(f"{label} {i}: codec {E.probe(img, 'stream=codec_name')}")
                    if E.video_size(img) != E.video_size(src):
                        failures.append(f"{label} {i}: size {E.video_size(img)}")
                    else:
                        E.check_first_frame(src, img, 2 * i, image_tolerance(ext), failures, f"{label} {i}")
            return failures
        cases.append((f"thumbnails {kind}", thumbs))
    return cases


GROUPS = {"video": group_video, "ranges": group_ranges, "compressors": group_compressors, "audio": group_audio,
          "stills": group_stills, "mpeg": group_mpeg, "failures": group_failures, "options": group_options}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--group", required=True, choices=sorted(GROUPS))
    parser.add_argument("--only", default="", help="run the cases whose label holds this text")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix=f"selvane-e2e-{args.group}-")
    ctx = Ctx(os.path.abspath(args.build), root)
    failures = []
    try:
        cases = [c for c in GROUPS[args.group](ctx) if args.only in c[0]]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = {pool.submit(job): label for label, job in cases}
            for future in concurrent.futures.as_completed(futures):
                label = futures[future]
                try:
                    result = future.result()
                except Exception:  # a broken check is a failure too, and says where
                    result = [f"{label}: {traceback.format_exc()}"]
                print(("FAIL " if result else "ok   ") + label, flush=True)
                failures += result
        for f in failures:
            print("  " + f)
        print(f"{len(cases)} cases, {len(failures)} findings")
        return 1 if failures else 0
    finally:
        if args.keep:
            print("kept", root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

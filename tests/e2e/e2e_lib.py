"""Shared pieces of the end-to-end matrix: sources made with the ffmpeg tool,
settings in a registry store of each case's own, the program run from the
shell, and independent readers (ffprobe/ffmpeg, djpeg, pngcheck, tiffinfo,
giftext) for what it wrote."""
import os
import subprocess
import tempfile

FILTERS = ["stillpress", "resizer", "sonovert", "mux", "tintwell", "cadencer", "soundbaler"]
UNIT = 10_000_000  # 100-ns units per second


def sh(args, **kw):
    return subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL, **kw)


def ffmpeg(*args):
    done = sh(["ffmpeg", "-nostdin", "-v", "error", "-y"] + list(args))
    if done.returncode != 0:
        raise RuntimeError("ffmpeg " + " ".join(args) + ": " + done.stderr.decode(errors="replace"))
    return done.stdout


def probe(path, entries, select=None):
    args = ["ffprobe", "-v", "error"]
    if select:
        args += ["-select_streams", select]
    done = sh(args + ["-show_entries", entries, "-of", "csv=p=0", path], text=True)
    return done.stdout.strip()


def errors_on_decode(path):
    """What ffmpeg says when it decodes every stream of the file to nothing."""
    done = sh(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"], text=True)
    return (done.stderr.strip() or ("exit %d" % done.returncode if done.returncode else ""))


def count_frames(path):
    args = ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
            "stream=nb_read_frames", "-of", "csv=p=0", path]
    text = sh(args, text=True).stdout.strip().strip(",")
    return int(text) if text.isdigit() else -1


def video_size(path):
    text = probe(path, "stream=width,height", "v:0")
    w, h = text.split(",")[:2]
    return int(w), int(h)


def frames_rgb(path, count, start=None, size=None, extra=()):
    """Decoded frames as rgb24 bytes (accurate seek when start is given)."""
    w, h = size or video_size(path)
    args = []
    if start is not None:
        args += ["-ss", "%.6f" % start]
    raw = ffmpeg(*args, "-i", path, *extra, "-map", "0:v:0", "-frames:v", str(count), "-f", "rawvideo",
                 "-pix_fmt", "rgb24", "-")
    n = w * h * 3
    return [raw[i:i + n] for i in range(0, len(raw) - n + 1, n)]


def mean_diff(a, b):
    if len(a) != len(b) or not a:
        return 1e9
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def source_frame_times(path):
    """Presentation times (s) of every video frame of the source, in order."""
    out = sh(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time",
              "-of", "csv=p=0", path], text=True).stdout
    times = []
    for line in out.split():
        line = line.strip(",")
        try:
            times.append(float(line))
        except ValueError:
            pass
    return sorted(times)


def expected_first_frames(src, start):
    """The source frames a clip starting at `start` may rightly begin with: the
    frame on screen at that time and, when no frame starts exactly there, the
    next one (ffmpeg's accurate seek picks the latter)."""
    times = source_frame_times(src)
    # clip times count from the file's start, the earliest start of any stream
    try:
        t0 = float(probe(src, "format=start_time"))
    except ValueError:
        t0 = times[0] if times else 0.0
    rel = [t - t0 for t in times]
    covering = max([i for i, t in enumerate(rel) if t <= start + 5e-7] or [0])
    cands = [covering]
    if abs(rel[covering] - start) > 5e-7 and covering + 1 < len(rel):
        cands.append(covering + 1)
    return cands, rel


def frames_by_index(path, lo, hi, size):
    """Source frames lo..hi by their decode-order-free index, decoded from the start (no seek)."""
    raw = ffmpeg("-i", path, "-map", "0:v:0", "-vf", "select='between(n\\,%d\\,%d)',scale=%d:%d" % (lo, hi, *size),
                 "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-")
    n = size[0] * size[1] * 3
    return [raw[i:i + n] for i in range(0, len(raw) - n + 1, n)]


def check_first_frame(src, out, start, tolerance, failures, label, size=None):
    """The first frame of `out` is the source frame at `start`: it must be
    closer to it than to the frames around it, and within `tolerance`."""
    size = size or video_size(out)
    got = frames_rgb(out, 1, size=size)
    if not got:
        failures.append(f"{label}: no video frame decoded")
        return
    cands, rel = expected_first_frames(src, start)
    lo = max(0, cands[0] - 3)
    hi = min(len(rel) - 1, cands[-1] + 3)
    window = frames_by_index(src, lo, hi, size)
    diffs = {lo + i: mean_diff(got[0], f) for i, f in enumerate(window)}
    if not diffs:
        failures.append(f"{label}: source frames near {start}s not decoded")
        return
    best = min(diffs, key=diffs.get)
    if best not in cands:
        failures.append(f"{label}: first frame is source frame {best} (t={rel[best]:.4f}s, diff {diffs[best]:.2f}), "
                        f"expected frame {cands} at {start}s (diff {min(diffs.get(c, 1e9) for c in cands):.2f})")
    elif diffs[best] > tolerance:
        failures.append(f"{label}: first frame differs from the source frame at {start}s by {diffs[best]:.2f} "
                        f"(tolerance {tolerance})")


def pcm(path, rate, channels, fmt="s16le", start_sample=None, end_sample=None, stream="0:a:0"):
    args = ["-i", path, "-map", stream]
    if start_sample is not None:
        trim = "atrim=start_sample=%d" % start_sample
        if end_sample is not None:
            trim += ":end_sample=%d" % end_sample
        args += ["-af", trim]
    return ffmpeg(*args, "-f", fmt, "-ar", str(rate), "-ac", str(channels), "-")


def check_samples(src, out, rate, channels, start_s, end_s, failures, label, exact=True, fmt="s16le",
                  stream_out="0:a:0", src_stream="0:a:0", origin=0.0):
    """The clip's audio is the source's samples [start, end) of the clip, sample
    by sample; `origin` is where the clip times count from in the audio stream
    (the first video frame's time relative to the first audio sample). From a
    lossy source, whose decoder warms up differently after a seek, the samples
    may differ by rounding only."""
    a = round((start_s + origin) * rate)
    b = round((end_s + origin) * rate)
    width = 2 if fmt == "s16le" else 1
    frame = width * channels
    # a clip that starts before the sound does begins with silence
    lead = min(max(0, -a), b - a)
    ref = bytes([0x80 if width == 1 else 0]) * (lead * frame)
    if a + lead < b:
        ref += pcm(src, rate, channels, fmt, a + lead, b, stream=src_stream)
    got = pcm(out, rate, channels, fmt, stream=stream_out)
    n_ref, n_got = len(ref) // frame, len(got) // frame
    if n_got != n_ref:
        failures.append(f"{label}: {n_got} audio samples, expected {n_ref} ({start_s}s to {end_s}s at {rate} Hz)")
    n = min(len(got), len(ref))
    # a lossy decoder rounds its float output in its own way: a few steps of difference are rounding
    slack = 0 if exact or width == 1 else 12
    if slack == 0:
        same = got[:n] == ref[:n]
        first = next((i for i in range(n) if got[i] != ref[i]), -1) if not same else -1
    else:
        g = memoryview(got[:n - n % 2]).cast("h")
        r = memoryview(ref[:n - n % 2]).cast("h")
        first = next((i * 2 for i in range(len(g)) if abs(g[i] - r[i]) > slack), -1)
        same = first < 0
    if not same:
        off = find_offset(ref, got, frame, width, slack=slack)
        failures.append(f"{label}: audio differs from the source's samples from sample {first // frame}"
                        + (f" (they line up shifted by {off} samples)" if off is not None else ""))


def find_offset(ref, got, frame, width, span=3000, base=0, slack=0):
    """The shift of got against ref (in samples) that makes the two agree, when one does."""
    def sample(buf, i):
        o = i * frame
        if width == 2:
            return int.from_bytes(buf[o:o + 2], "little", signed=True)
        return buf[o]
    n_got, n_ref = len(got) // frame, len(ref) // frame
    base = max(base, span)
    probe_len = min(300, n_got - base)
    if probe_len <= 0:
        return None
    want = [sample(got, base + i) for i in range(probe_len)]
    for shift in range(-span, span + 1):
        k = base + shift
        if k < 0 or k + probe_len > n_ref:
            continue
        if all(abs(sample(ref, k + i) - want[i]) <= slack for i in range(probe_len)):
            return shift
    return None


class Case:
    """One job of the program: its own folder, registry store and destination."""

    def __init__(self, build, name, root):
        self.build = build
        self.name = name
        self.dir = tempfile.mkdtemp(prefix=name.replace("/", "_") + "-", dir=root)
        self.registry = os.path.join(self.dir, "registry")
        self.out = os.path.join(self.dir, "out")
        os.makedirs(self.registry)
        libs = [os.path.join(build, "lib", f"lib{n}.so") for n in FILTERS]
        env = dict(os.environ, SELVANE_REGISTRY_DIR=self.registry)
        subprocess.run([os.path.join(build, "bin", "regsvr")] + libs, env=env, check=True,
                       stdout=subprocess.DEVNULL)

    def settings(self, values):
        lines = ["REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]"]
        base = {"Video": 1, "Audio": 1, "Image": 0}
        base.update(values)
        for k, v in base.items():
            if isinstance(v, int):
                lines.append('"%s"=dword:%08x' % (k, v))
            else:
                lines.append('"%s"="%s"' % (k, v.replace("\\", "\\\\").replace('"', '\\"')))
        with open(os.path.join(self.registry, "HKEY_CURRENT_USER.reg"), "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def run(self, source, values, limit=240, args=None):
        self.settings(values)
        env = dict(os.environ, SELVANE_REGISTRY_DIR=self.registry, QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        argv = [os.path.join(self.build, "bin", "Selvane")] + (args if args is not None else
                                                                ["-M", source, "-D", self.out + "/"])
        try:
            done = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=limit,
                                  stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return None, f"did not end within {limit} s"
        return done.returncode, done.stderr

    def listing(self):
        if not os.path.isdir(self.out):
            return []
        return sorted(os.listdir(self.out))

    def path(self, name):
        return os.path.join(self.out, name)

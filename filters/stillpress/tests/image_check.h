// Shared by the Stillpress tests: test pictures, a private folder, and reading
// an image back with an independent decoder (Pillow).
#pragma once

#include <win32/base.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

struct TempFolder {
  std::string path;
  TempFolder() {
    char templ[] = "/tmp/stillpress_test_XXXXXX";
    if (mkdtemp(templ)) path = templ;
  }
  ~TempFolder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// Top-down red, green, blue pictures.
struct Picture {
  int width = 0, height = 0;
  std::vector<BYTE> rgb;
  // The frame as a graph carries it: blue, green, red, bottom row first, rows unpadded.
  std::vector<BYTE> Frame() const {
    std::vector<BYTE> f(rgb.size());
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) f[row * (height - 1 - y) + 3 * x + c] = rgb[row * y + 3 * x + (2 - c)];
    return f;
  }
};

inline Picture Gradient(int w, int h) {
  Picture p{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* px = &p.rgb[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = static_cast<BYTE>(x * 255 / (w > 1 ? w - 1 : 1));
      px[1] = static_cast<BYTE>(y * 255 / (h > 1 ? h - 1 : 1));
      px[2] = static_cast<BYTE>((x + y) * 255 / (w + h > 2 ? w + h - 2 : 1));
    }
  return p;
}

// At most 256 colours, every component a multiple of 32 or 64: no two colours
// are near enough to merge. With `noise` the colours are scattered at random.
inline Picture Patches(int w, int h, bool noise = false) {
  Picture p{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 3)};
  unsigned seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned k;
      if (noise) {
        seed = seed * 1103515245u + 12345u;
        k = (seed >> 16) & 0xFF;
      } else {
        k = static_cast<unsigned>((x / 5 + (y / 3) * 7) & 0xFF);
      }
      BYTE* px = &p.rgb[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = static_cast<BYTE>((k & 7) * 32);
      px[1] = static_cast<BYTE>(((k >> 3) & 7) * 32);
      px[2] = static_cast<BYTE>(((k >> 6) & 3) * 64);
    }
  return p;
}

inline void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int RunCommand(const std::string& command, std::string* output) {
  output->clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) *output += buf;
  const int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A Python that has Pillow.
inline std::string PillowPython() {
  std::string out;
  for (const char* candidate : {"python3", "/usr/bin/python3"})
    if (RunCommand(std::string(candidate) + " -c 'import PIL'", &out) == 0) return candidate;
  return "";
}

struct Decoded {
  bool ok = false;
  std::string format;
  int width = 0, height = 0;
  double mse = -1;  // against the reference picture
  std::string log;
};

// Decodes `image` with Pillow and compares its RGB pixels with `ref`.
inline Decoded DecodeWithPillow(const TempFolder& dir, const std::string& image, const Picture& ref) {
  Decoded d;
  const std::string python = PillowPython();
  if (python.empty()) {
    d.log = "no Pillow";
    return d;
  }
  const std::string raw = dir.File("reference.rgb");
  WriteBytes(raw, ref.rgb);
  const std::string script = dir.File("decode.py");
  {
    std::ofstream s(script);
    s << "import sys\n"
         "from PIL import Image\n"
         "img = Image.open(sys.argv[1])\n"
         "img.load()\n"
         "rgb = img.convert('RGB').tobytes()\n"
         "ref = open(sys.argv[2], 'rb').read()\n"
         "mse = sum((a - b) ** 2 for a, b in zip(rgb, ref)) / len(ref) if len(rgb) == len(ref) else -1\n"
         "print(img.format, img.size[0], img.size[1], mse)\n";
  }
  const int rc = RunCommand(python + " '" + script + "' '" + image + "' '" + raw + "'", &d.log);
  if (rc != 0) return d;
  char format[32] = {};
  if (std::sscanf(d.log.c_str(), "%31s %d %d %lf", format, &d.width, &d.height, &d.mse) == 4) {
    d.format = format;
    d.ok = true;
  }
  return d;
}

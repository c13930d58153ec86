// Helpers of the imaging tests: temporary folders, outside tools, synthetic frames.
#pragma once

#include <win32/base.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace imaging_test {

// Channels stand in r, g, b order, and equality is exact on all three. Pictures that went through
// a lossy codec are better compared with Psnr.
struct Rgb {
  BYTE r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Owns one freshly made folder for its lifetime: the constructor creates it and the destructor
// removes the whole tree. If the folder can't be created, path() is empty and the destructor
// removes nothing.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/selvane-imaging-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes one shell word of any text. Inside single quotes the shell expands nothing, so only the
// quote itself needs care: it closes the string, adds an escaped quote and reopens it. For
// example, it's becomes 'it'\''s', and an empty string becomes ''.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs a shell command; returns its exit status, with stdout and stderr in output.
inline int RunTool(const std::string& command, std::string* output = nullptr) {
  // The redirection binds to the last command only: with "a; b", the stderr of a would not be
  // captured.
  std::string full = command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  // The pipe has been read to its end by now, so the tool can't be stuck on a full pipe while
  // pclose waits for it.
  int status = ::pclose(pipe);
  if (output) *output = text;
  // A tool ended by a signal gives -1, as does a failed popen. Real exit statuses are 0 to 255, so
  // the two can't be confused.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A python3 that has Pillow (the distribution's, when a private one lacks it).
inline std::string PillowPython() {
  // The search runs once per process and its result is kept, even when it is the empty string that
  // means no candidate could import Pillow.
  static std::string chosen = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3"})
      if (RunTool(std::string(candidate) + " -c 'import PIL.Image'") == 0) return std::string(candidate);
    return std::string();
  }();
  return chosen;
}

// A file that can't be opened reads as an empty vector, the same as an empty file.
inline std::vector<BYTE> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A top-down picture as RGB triplets.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  // Rows are stored one after another without padding. There is no bounds check, so x and y must
  // lie inside the picture.
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Calls f row by row from the top, left to right, so a generator that draws from an Lcg yields the
// same picture on each run.
inline Picture MakePicture(int w, int h, const std::function<Rgb(int, int)>& f) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.pixels[static_cast<std::size_t>(y) * w + x] = f(x, y);
  return p;
}

// Bottom-up BGR rows of exactly width * 3 bytes, after `header` bytes of filler.
inline std::vector<BYTE> ToDib(const Picture& p, std::size_t header = 0, int stride = 0) {
  // Without a stride the rows are packed. A given stride must be at least width * 3: at width 5, a
  // stride of 16 leaves one 0xEE byte after the 15 pixel bytes.
  const std::size_t row = stride > 0 ? static_cast<std::size_t>(stride) : static_cast<std::size_t>(p.width) * 3;
  std::vector<BYTE> dib(header + row * p.height, 0xEE);
  for (int y = 0; y < p.height; ++y) {
    // The top row goes last: with a height of 4, y = 0 lands in stored row 3.
    BYTE* dst = dib.data() + header + static_cast<std::size_t>(p.height - 1 - y) * row;
    for (int x = 0; x < p.width; ++x) {
      Rgb c = p.at(x, y);
      dst[3 * x] = c.b;
      dst[3 * x + 1] = c.g;
      dst[3 * x + 2] = c.r;
    }
  }
  return dib;
}

inline Picture FromRgbBytes(int w, int h, const std::vector<BYTE>& bytes) {
  Picture p;
  p.width = w;
  p.height = h;
  std::size_t n = static_cast<std::size_t>(w) * h;
  // Too few bytes give an empty picture, and surplus bytes are ignored. A 2 by 2 picture needs 12.
  if (bytes.size() < n * 3) return Picture{};
  p.pixels.resize(n);
  for (std::size_t i = 0; i < n; ++i) p.pixels[i] = Rgb{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return p;
}

// Peak signal-to-noise ratio in decibels, higher being closer. Pictures that are empty or differ
// in size give -1, and identical ones give 99 because the formula would divide by zero. If every
// channel is off by 1, mse is 1 and the result is about 48.1.
inline double Psnr(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty())
    return -1.0;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    double dr = a.pixels[i].r - b.pixels[i].r, dg = a.pixels[i].g - b.pixels[i].g, db = a.pixels[i].b - b.pixels[i].b;
    sum += dr * dr + dg * dg + db * db;
  }
  double mse = sum / (3.0 * a.pixels.size());
  if (mse == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Decodes an image file to RGB with Pillow; empty picture on failure (text in error).
inline Picture DecodeWithPillow(const std::string& file, const std::string& scratch, std::string* error = nullptr) {
  std::string py = PillowPython();
  if (py.empty()) {
    if (error) *error = "no python3 with Pillow";
    return Picture{};
  }
  // The script leaves raw RGB bytes in the scratch file and prints only the size, so pixel data
  // never mixes with the captured text.
  std::string script =
      "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
      "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes()); print(im.size[0], im.size[1])";
  std::string out;
  if (RunTool(py + " -c " + Quote(script) + " " + Quote(file) + " " + Quote(scratch), &out) != 0) {
    if (error) *error = out;
    return Picture{};
  }
  int w = 0, h = 0;
  // The captured text also holds stderr, so the two numbers must come first for the scan to
  // succeed.
  if (std::sscanf(out.c_str(), "%d %d", &w, &h) != 2) return Picture{};
  return FromRgbBytes(w, h, ReadFileBytes(scratch));
}

// Reads a binary PPM (P6, maxval 255).
inline Picture ParsePpm(const std::vector<BYTE>& bytes) {
  std::size_t pos = 0;
  // Returns the next header word, skipping blanks and # comments before it. It stops on the blank
  // that ends the word without consuming it.
  auto token = [&]() {
    std::string t;
    while (pos < bytes.size()) {
      char c = static_cast<char>(bytes[pos]);
      if (c == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!t.empty()) break;
        ++pos;
      } else {
        t += c;
        ++pos;
      }
    }
    return t;
  };
  if (token() != "P6") return Picture{};
  int w = std::atoi(token().c_str());
  int h = std::atoi(token().c_str());
  int maxval = std::atoi(token().c_str());
  ++pos;  // the single blank after maxval
  // atoi turns a missing or garbled number into 0, which is refused here. The check on pos catches
  // a file that ends right after maxval, where the step over the blank went past the end.
  if (maxval != 255 || w <= 0 || h <= 0 || pos > bytes.size()) return Picture{};
  return FromRgbBytes(w, h, std::vector<BYTE>(bytes.begin() + static_cast<long>(pos), bytes.end()));
}

// A fixed pseudo-random sequence, so that every run tests the same frames.
class Lcg {
 public:
  explicit Lcg(unsigned seed) : state_(seed) {}
  unsigned Next() {
    // Unsigned arithmetic wraps, so the sequence depends on nothing but the seed.
    state_ = state_ * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped.
    return state_ >> 8;
  }
  BYTE Byte() { return static_cast<BYTE>(Next() & 0xFF); }

 private:
  unsigned state_;
};

}  // namespace imaging_test

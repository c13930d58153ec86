// Media made at test time with the ffmpeg tool, in a per-test folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fixture {

class TempDir {
 public:
  TempDir() {
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string templ = base + "/dsys-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

constexpr int kWidth = 322;
constexpr int kHeight = 240;
constexpr const char* kRate = "30000/1001";
constexpr std::int64_t kFrameDuration = 333667;  // round(1e7 * 1001 / 30000)

// Frame n shows n in binary: bit b is the 40-pixel column band b, white for 1.
inline std::string IndexedVideoInput(double seconds, int width = kWidth, int height = kHeight) {
  return "-f lavfi -i \"nullsrc=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=" + kRate +
         ":d=" + std::to_string(seconds) +
         ",format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X/40))),2),235,16)':cb=128:cr=128\"";
}

inline std::string Ffmpeg() { return "ffmpeg -nostdin -v error -y "; }

// Reads the frame number back from bottom-up rows of `bytesPerPixel` (B,G,R first).
inline int FrameIndexOf(const std::uint8_t* rows, int width, int height, int bytesPerPixel, int green16 = 0) {
  int n = 0;
  const int y = height / 2;
  for (int b = 0; b < 8 && b * 40 + 20 < width; ++b) {
    const std::uint8_t* px = rows + (std::size_t(y) * width + b * 40 + 20) * bytesPerPixel;
    int value;
    if (bytesPerPixel == 2) {
      const int v = px[0] | px[1] << 8;
      value = green16 ? ((v >> 5) & 63) * 4 : ((v >> 5) & 31) * 8;
    } else {
      value = px[1];
    }
    if (value > 128) n |= 1 << b;
  }
  return n;
}

}  // namespace fixture

namespace fixture {

// Largest difference between two pictures of equal layout, over all bytes and
// over the first and last pixel of each row (where unpadded rows go wrong).
struct PictureDiff {
  int all = 0;
  int edges = 0;
};
inline PictureDiff Compare(const std::uint8_t* a, const std::uint8_t* b, int width, int height, int bytesPerPixel) {
  PictureDiff d;
  const std::size_t row = std::size_t(width) * bytesPerPixel;
  for (int y = 0; y < height; ++y)
    for (std::size_t x = 0; x < row; ++x) {
      const int v = std::abs(int(a[y * row + x]) - int(b[y * row + x]));
      d.all = std::max(d.all, v);
      if (x < std::size_t(bytesPerPixel) || x >= row - bytesPerPixel) d.edges = std::max(d.edges, v);
    }
  return d;
}

}  // namespace fixture

// Media made with the ffmpeg tool, images read back with it.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace jobtest {

// Builds shell commands that make test clips with ffmpeg and read images back with ffprobe and
// ffmpeg, both of which must be on the path. File names pass through Quote, which wraps them in
// single quotes and writes an inner quote as '\'', so it's becomes 'it'\''s'. Sh reports only
// success, while Capture returns the output that ReadImage parses. TempDir gives each test a
// folder that disappears with the object.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

inline bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// Reads by byte count, so raw pixels with zero bytes survive. The exit status is dropped, and a
// failed command shows only as empty or short output.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Owns its folder: mkdtemp fills in the pattern in place and the destructor deletes the whole
// tree. A copy would delete the same folder, so keep it as a member or local.
struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/selvane-jobs-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A clip of solid colour (r, g, b), 25 frames a second, optionally with audio.
inline bool MakeClip(const std::string& path, double seconds, int r, int g, int b, int width = 160,
                     int height = 120, const char* codec = "mjpeg", bool audio = true) {
  // Two hex digits per channel, so (200, 40, 40) becomes 0xc82828.
  char colour[32];
  std::snprintf(colour, sizeof colour, "0x%02x%02x%02x", r, g, b);
  std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=" + std::string(colour) + ":s=" +
                    std::to_string(width) + "x" + std::to_string(height) + ":r=25:d=" + std::to_string(seconds);
  if (audio) cmd += " -f lavfi -i sine=d=" + std::to_string(seconds) + ":sample_rate=22050 -c:a pcm_s16le";
  // The mjpeg encoder gets the full-range pixel format, other codecs the usual one. The low
  // quantiser keeps the colours close enough for the tests' tolerance.
  cmd += std::string(" -c:v ") + codec + " -q:v 2 -pix_fmt " + (std::string(codec) == "mjpeg" ? "yuvj420p" : "yuv420p");
  if (std::string(codec) == "mpeg1video") cmd += " -f mpeg";
  return Sh(cmd + " " + Quote(path));
}

inline bool MakeAudioOnly(const std::string& path, double seconds) {
  return Sh("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=" + std::to_string(seconds) + " -c:a pcm_s16le " +
            Quote(path));
}

struct ImageFacts {
  std::string codec;
  int width = 0, height = 0;
  int r = -1, g = -1, b = -1;  // the centre pixel
};

// Read back by the ffmpeg tool's own decoders.
inline ImageFacts ReadImage(const std::string& path) {
  ImageFacts f;
  const std::string probe = Capture("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                    "-of csv=p=0 " + Quote(path));
  char codec[64] = {0};
  // The probe prints one line such as png,160,120. With fewer than three fields the codec stays
  // empty, which callers see as a mismatch.
  if (std::sscanf(probe.c_str(), "%63[^,],%d,%d", codec, &f.width, &f.height) != 3) return f;
  f.codec = codec;
  const std::string raw = Capture("ffmpeg -nostdin -v error -i " + Quote(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  // Three bytes per pixel without row padding: for 160 by 120 the centre is row 60, column 80, at
  // byte (60 * 160 + 80) * 3 = 29040.
  const size_t centre = (static_cast<size_t>(f.height / 2) * f.width + f.width / 2) * 3;
  if (raw.size() >= centre + 3) {
    f.r = static_cast<unsigned char>(raw[centre]);
    f.g = static_cast<unsigned char>(raw[centre + 1]);
    f.b = static_cast<unsigned char>(raw[centre + 2]);
  }
  return f;
}

inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so sorting is what lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace jobtest

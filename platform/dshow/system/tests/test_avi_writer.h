// A minimal one-stream AVI writer, so compressor output can be checked by ffmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct AviFrame {
  std::vector<std::uint8_t> bytes;
  bool key = false;
};

// `format` is the stream's BITMAPINFOHEADER with any extra bytes after it.
bool WriteTestAvi(const std::string& path, const std::vector<std::uint8_t>& format, std::uint32_t fourcc,
                  std::int64_t frameDuration, int width, int height, const std::vector<AviFrame>& frames);

}  // namespace fixture

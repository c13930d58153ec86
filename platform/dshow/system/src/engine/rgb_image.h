// Frames as the graph carries them: bottom row first, no row padding.
#pragma once

#include "ffmpeg_ptr.h"

#include <cstdint>
#include <vector>

namespace dsys {

enum class RgbFormat { None, Rgb8, Rgb555, Rgb565, Rgb24, Rgb32 };

int RgbBits(RgbFormat format);
AVPixelFormat RgbPixelFormat(RgbFormat format);
inline std::int64_t RgbFrameBytes(RgbFormat format, int width, int height) {
  return std::int64_t(width) * (RgbBits(format) / 8) * height;
}
// The fixed 3-3-2 palette of Rgb8 frames, as 256 B,G,R,0 quads.
const std::uint8_t* Rgb8Palette();

// A picture in memory: planes and line sizes as libswscale takes them.
struct ImageView {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
  std::uint8_t* data[4] = {};
  int linesize[4] = {};
};

// A bottom-up unpadded RGB buffer seen as a top-down picture (negative stride).
ImageView BottomUpRgb(RgbFormat format, std::uint8_t* buffer, int width, int height);
// A packed or planar picture of `format`, rows top-down without padding.
bool TopDownImage(AVPixelFormat format, std::uint8_t* buffer, int width, int height, ImageView* view);

// Scales and converts pictures; keeps its libswscale context between calls.
// libswscale reads and writes whole vector blocks past the end of a row, so
// pictures whose rows are not aligned (the graph's unpadded, bottom-up rows)
// go through aligned frames of its own. Between 32- and 24-bit RGB of one size
// the rows are rewritten in place of libswscale, with the same bytes.
class ImageConverter {
 public:
  bool Convert(const ImageView& src, const ImageView& dst);

 private:
  struct Key {
    AVPixelFormat from, to;
    int srcWidth, srcHeight, dstWidth, dstHeight;
    bool operator==(const Key&) const = default;
  };
  static bool Aligned(const ImageView& v);
  static bool Repack(const ImageView& src, const ImageView& dst);
  bool Stage(FramePtr& frame, const ImageView& like);

  SwsPtr sws_;
  // libswscale may change a context's own flags as it sets it up, so it is
  // looked up by what it was asked for, not by what it holds.
  Key key_{};
  FramePtr srcFrame_;
  FramePtr dstFrame_;
};

// Convenience: an AVFrame as an ImageView.
ImageView FrameView(const AVFrame* frame);

}  // namespace dsys

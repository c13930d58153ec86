/*
 * Copies whole pixels between plain buffers to crop, stretch, centre or fit a picture. Each
 * picture function works out its return value first, from the size of the result and the capacity,
 * and returns it even if bad pointers, bad sizes or short buffers mean that few or no pixels are
 * copied. Positions are counted in pixels and compared with the whole pixels each buffer holds
 * just before copying. Nothing is kept between calls.
 */
#include "pixel_ops.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace pixel_ops {
namespace {

// A negative capacity counts as 0, so the result is never negative.
LONG Clamp(long long bytes, LONG capacity) {
  if (bytes < 0) return 0;
  return static_cast<LONG>(std::min<long long>(bytes, std::max<LONG>(capacity, 0)));
}

bool Positive(LONG w, LONG h) { return w > 0 && h > 0; }

// How many whole pixels of `bpp` bytes a buffer of `bytes` holds.
long long PixelsIn(LONG bytes, int bpp) { return bytes > 0 ? static_cast<long long>(bytes) / bpp : 0; }

// With BPP as a template argument each memcpy has a constant size, which compilers can turn into
// simple moves. row holds the pixel index where each source line starts, col the source column for
// each output column.
template <int BPP>
void StretchLoop(const Source& src, const Destination& dst, const std::vector<long long>& row,
                 const std::vector<LONG>& col) {
  // Limits are in whole pixels: 10 bytes at 3 bytes each give 3, and the odd byte is never
  // touched.
  const long long srcPixels = PixelsIn(src.length, BPP);
  const long long dstPixels = PixelsIn(dst.capacity, BPP);
  const BYTE* in = src.data;
  BYTE* out = dst.data;
  const LONG outW = dst.width;
  const bool sameWidth = src.width == dst.width;
  for (LONG y = 0; y < dst.height; ++y) {
    const long long d0 = static_cast<long long>(y) * outW;
    // Row starts only grow, so no later row can fit either.
    if (d0 >= dstPixels) break;
    const long long s0 = row[y];
    // Whole row inside both buffers: the tight loop; otherwise check each pixel.
    if (d0 + outW <= dstPixels && s0 + src.width <= srcPixels) {
      BYTE* o = out + d0 * BPP;
      const BYTE* i = in + s0 * BPP;
      // Same width: every pixel of the row stays where it is.
      if (sameWidth) {
        std::memcpy(o, i, std::size_t(outW) * BPP);
        continue;
      }
      for (LONG x = 0; x < outW; ++x) std::memcpy(o + x * BPP, i + static_cast<long long>(col[x]) * BPP, BPP);
    } else {
      // A row that only partly fits still gets the pixels that do.
      for (LONG x = 0; x < outW; ++x) {
        const long long s = s0 + col[x], d = d0 + x;
        if (s < srcPixels && d < dstPixels) std::memcpy(out + d * BPP, in + s * BPP, BPP);
      }
    }
  }
}

}  // namespace

LONG PictureBytes(LONG width, LONG height, int bpp) {
  if (!Positive(width, height) || bpp <= 0) return 0;
  long long b = static_cast<long long>(width) * height * bpp;
  return b > LONG_MAX ? LONG_MAX : static_cast<LONG>(b);
}

bool RectFits(LONG width, LONG height, LONG left, LONG right, LONG top, LONG bottom) {
  // right and bottom are exclusive, so 0, 640, 0, 480 fits a 640 x 480 picture exactly. The
  // comparisons together also rule out a width or height that is not positive.
  return left >= 0 && top >= 0 && left < right && top < bottom && right <= width && bottom <= height;
}

LONG Crop(const Source& src, int bpp, LONG left, LONG right, LONG top, LONG bottom, BYTE* dst, LONG capacity) {
  // A pixel size of 0 must stop here, because PixelsIn divides by it.
  if (bpp <= 0 || left >= right || top >= bottom) return 0;
  const long long w = static_cast<long long>(right) - left, h = static_cast<long long>(bottom) - top;
  const long long size = w * h * bpp;
  if (!Positive(src.width, src.height) || !src.data || !dst) return Clamp(size, capacity);
  const long long srcPixels = PixelsIn(src.length, bpp), dstPixels = PixelsIn(capacity, bpp);
  // Buffer order meets the bottom line of the rectangle first.
  for (long long k = 0; k < h; ++k) {
    // Row 0 of the buffer is the picture's bottom line. With height 480, top 100 and bottom 200, k
    // runs from 0 to 99 and reads buffer rows 280 to 379.
    const long long r = static_cast<long long>(src.height) - bottom + k;
    // A line outside the source is skipped, not closed up, so the others keep their places and its
    // output bytes stay as they were.
    if (r < 0 || r >= src.height) continue;
    for (long long j = 0; j < w; ++j) {
      const long long c = left + j;
      // Without this test a column past the right edge would read pixels of the next row.
      if (c < 0 || c >= src.width) continue;
      const long long s = r * src.width + c, d = k * w + j;
      if (s < srcPixels && d < dstPixels) std::memcpy(dst + d * bpp, src.data + s * bpp, bpp);
    }
  }
  return Clamp(size, capacity);
}

LONG Stretch(const Source& src, const Destination& dst, int bpp) {
  const LONG size = Clamp(static_cast<long long>(PictureBytes(dst.width, dst.height, bpp)), dst.capacity);
  if (!Positive(src.width, src.height) || !Positive(dst.width, dst.height) || !src.data || !dst.data) return size;
  // Ratios are source over output: going from 2 columns to 4 gives 0.5, so x = 0, 1, 2, 3 reads
  // columns 0, 0, 1, 1.
  const double xRatio = static_cast<double>(src.width) / dst.width;
  const double yRatio = static_cast<double>(src.height) / dst.height;
  std::vector<long long> row(dst.height);
  std::vector<LONG> col(dst.width);
  // The source positions are worked out once per line and column, which keeps floating point out
  // of the pixel loop. The minimum holds a product that rounds up to the last line or column.
  for (LONG y = 0; y < dst.height; ++y)
    row[y] = static_cast<long long>(std::min<LONG>(static_cast<LONG>(y * yRatio), src.height - 1)) * src.width;
  for (LONG x = 0; x < dst.width; ++x) col[x] = std::min<LONG>(static_cast<LONG>(x * xRatio), src.width - 1);
  switch (bpp) {
    case 4: StretchLoop<4>(src, dst, row, col); break;
    case 3: StretchLoop<3>(src, dst, row, col); break;
    case 2: StretchLoop<2>(src, dst, row, col); break;
    case 1: StretchLoop<1>(src, dst, row, col); break;
    // Other pixel sizes copy nothing, but the size is still returned.
    default: break;
  }
  return size;
}

LONG CentredCopy(const Source& src, const Destination& dst, int bpp) {
  const LONG size = Clamp(static_cast<long long>(PictureBytes(dst.width, dst.height, bpp)), dst.capacity);
  if (bpp <= 0 || !Positive(src.width, src.height) || !Positive(dst.width, dst.height) || !src.data || !dst.data)
    return size;
  const LONG dy = (dst.height - src.height) / 2, dx = (dst.width - src.width) / 2;
  // The range ends at the source's far edge as well as the output's, so an
  // output one larger than the source never reads the line past it.
  const LONG y0 = std::max<LONG>(dy, 0), y1 = std::min<LONG>(dy + src.height, dst.height);
  const LONG x0 = std::max<LONG>(dx, 0), x1 = std::min<LONG>(dx + src.width, dst.width);
  const long long srcPixels = PixelsIn(src.length, bpp), dstPixels = PixelsIn(dst.capacity, bpp);
  for (LONG y = y0; y < y1; ++y) {
    for (LONG x = x0; x < x1; ++x) {
      const long long s = static_cast<long long>(y - dy) * src.width + (x - dx);
      const long long d = static_cast<long long>(y) * dst.width + x;
      if (s < srcPixels && d < dstPixels) std::memcpy(dst.data + d * bpp, src.data + s * bpp, bpp);
    }
  }
  return size;
}

LONG KeepAspect(const Source& src, const Destination& dst, int bpp) {
  const LONG size = Clamp(static_cast<long long>(PictureBytes(dst.width, dst.height, bpp)), dst.capacity);
  if (bpp <= 0 || !Positive(src.width, src.height) || !Positive(dst.width, dst.height) || !src.data || !dst.data)
    return size;
  const LONG inW = src.width, inH = src.height, outW = dst.width, outH = dst.height;
  const double q = static_cast<double>(inH) / inW;
  LONG fitW, fitH;
  // q * outW is the height the picture needs at full output width. For 640 x 480 into 400 x 400
  // that is 300, which fits, so the picture becomes 400 x 300 with offY = 50. Otherwise the height
  // is the limit and the width follows from it.
  if (outH / (q * outW) > 1.0) {
    fitW = outW;
    fitH = static_cast<LONG>(q * outW);
  } else {
    fitH = outH;
    fitW = static_cast<LONG>((static_cast<double>(inW) / inH) * outH);
  }
  // Truncation can give 0: 1000 x 1 into 10 x 10 needs a height of 0.01. The step below would then
  // be infinite.
  if (fitW <= 0 || fitH <= 0) return size;  // nothing to fit into
  const LONG offX = (outW - fitW) / 2, offY = (outH - fitH) / 2;
  const double xStep = static_cast<double>(inW) / fitW, yStep = static_cast<double>(inH) / fitH;
  const long long srcPixels = PixelsIn(src.length, bpp);
  // Writes also stop at the end of the picture when the buffer is larger than it.
  const long long dstPixels = std::min(PixelsIn(dst.capacity, bpp), static_cast<long long>(outW) * outH);
  for (LONG y = offY; y < outH - offY; ++y) {
    const LONG sy = static_cast<LONG>((y - offY) * yStep);
    // With an odd margin the loop covers one line too many. For outH = 7 and fitH = 4, offY is 1
    // and y runs from 1 to 5; the fifth line maps to inH and is skipped.
    if (sy >= inH) continue;
    for (LONG x = offX; x < outW - offX; ++x) {
      // The extra column of an odd margin maps past the last source column;
      // it would read the next line's first pixel, so it stays unwritten.
      const LONG sx = static_cast<LONG>((x - offX) * xStep);
      if (sx >= inW) continue;
      const long long s = static_cast<long long>(sy) * inW + sx;
      const long long d = static_cast<long long>(y) * outW + x;
      if (s < srcPixels && d < dstPixels) std::memcpy(dst.data + d * bpp, src.data + s * bpp, bpp);
    }
  }
  return size;
}

LONG CopyAll(const Source& src, BYTE* dst, LONG capacity) {
  if (!src.data || !dst || src.length <= 0 || capacity <= 0) return 0;
  const LONG n = std::min(src.length, capacity);
  // memmove allows the two buffers to overlap.
  std::memmove(dst, src.data, n);
  return n;
}

}  // namespace pixel_ops

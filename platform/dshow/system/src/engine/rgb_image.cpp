/*
 * Describes RGB buffers and decoded frames as ImageView pictures and converts one such picture to
 * another size or pixel format. The views only point at pixels owned elsewhere, so the memory
 * behind them must outlive them. ImageConverter::Convert first tries Repack, which handles 24- and
 * 32-bit RGB of equal size by moving bytes; other pairs go to a cached libswscale context, with
 * Stage supplying aligned frames on whichever side needs them. A converter changes its cached
 * context and frames as it works, so one object must not serve two threads at once.
 */
#include "rgb_image.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dsys {

namespace {

#if defined(__x86_64__)
// Four pixels a step with a byte shuffle, where the processor has one.
__attribute__((target("ssse3"))) int ShrinkRowFast(const std::uint8_t* in, std::uint8_t* out, int width) {
  const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 4 <= width; x += 4, in += 16, out += 12) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), pick);
    // Eight bytes and then four are stored, exactly the 12 of four pixels; a full 16-byte store
    // would run past the end of an unpadded row.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    const std::uint32_t high = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(out + 8, &high, 4);
  }
  return x;
}

// Returns how many pixels were done, leaving the rest to the caller's loops. Six pixels are 18
// bytes, enough for a 16-byte load, while five are only 15: a width of 10 takes steps at 0 and 4
// and returns 8.
__attribute__((target("ssse3"))) int WidenRowFast(const std::uint8_t* in, std::uint8_t* out, int width) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  int x = 0;
  // Each step reads 16 bytes for 12: stop while the row still holds them.
  for (; x + 6 <= width; x += 4, in += 12, out += 16) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), spread);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(v, opaque));
  }
  return x;
}

// The two functions above may run only when this is true, as a processor without SSSE3 faults on
// their instructions.
bool HasShuffle() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#else
int ShrinkRowFast(const std::uint8_t*, std::uint8_t*, int) { return 0; }
int WidenRowFast(const std::uint8_t*, std::uint8_t*, int) { return 0; }
bool HasShuffle() { return false; }
#endif

}  // namespace

int RgbBits(RgbFormat format) {
  switch (format) {
    case RgbFormat::Rgb8: return 8;
    case RgbFormat::Rgb555:
    case RgbFormat::Rgb565: return 16;
    case RgbFormat::Rgb24: return 24;
    case RgbFormat::Rgb32: return 32;
    default: return 0;
  }
}

// FFmpeg names the byte formats by their order in memory, so blue-first Rgb24 is BGR24, whereas
// the 16-bit names give the order from the top of the word.
AVPixelFormat RgbPixelFormat(RgbFormat format) {
  switch (format) {
    case RgbFormat::Rgb8: return AV_PIX_FMT_BGR8;
    case RgbFormat::Rgb555: return AV_PIX_FMT_RGB555LE;
    case RgbFormat::Rgb565: return AV_PIX_FMT_RGB565LE;
    case RgbFormat::Rgb24: return AV_PIX_FMT_BGR24;
    case RgbFormat::Rgb32: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
  }
}

const std::uint8_t* Rgb8Palette() {
  // libswscale's BGR8: blue in the top two bits, green in the middle three, red low.
  static const std::array<std::uint8_t, 1024> palette = [] {
    std::array<std::uint8_t, 1024> p{};
    for (int i = 0; i < 256; ++i) {
      // Each field is stretched to 0..255: index 200 (binary 11 001 000) gives blue 255, green 36
      // and red 0.
      p[i * 4 + 0] = std::uint8_t(((i >> 6) & 3) * 255 / 3);
      p[i * 4 + 1] = std::uint8_t(((i >> 3) & 7) * 255 / 7);
      p[i * 4 + 2] = std::uint8_t((i & 7) * 255 / 7);
      p[i * 4 + 3] = 0;
    }
    return p;
  }();
  return palette.data();
}

ImageView BottomUpRgb(RgbFormat format, std::uint8_t* buffer, int width, int height) {
  ImageView v;
  v.format = RgbPixelFormat(format);
  v.width = width;
  v.height = height;
  const int stride = width * (RgbBits(format) / 8);
  // The top row of the picture is last in memory: a 4 x 3 Rgb24 buffer has a stride of 12, so the
  // view starts at byte 24 and steps by -12.
  v.data[0] = buffer + std::int64_t(stride) * (height - 1);
  v.linesize[0] = -stride;
  return v;
}

bool TopDownImage(AVPixelFormat format, std::uint8_t* buffer, int width, int height, ImageView* view) {
  view->format = format;
  view->width = width;
  view->height = height;
  return av_image_fill_arrays(view->data, view->linesize, buffer, format, width, height, 1) >= 0;
}

ImageView FrameView(const AVFrame* frame) {
  ImageView v;
  v.format = AVPixelFormat(frame->format);
  v.width = frame->width;
  v.height = frame->height;
  for (int i = 0; i < 4; ++i) {
    v.data[i] = frame->data[i];
    v.linesize[i] = frame->linesize[i];
  }
  return v;
}

bool ImageConverter::Aligned(const ImageView& v) {
  // A negative line size counts as unaligned, so bottom-up pictures are staged whatever their
  // address.
  for (int i = 0; i < 4 && v.data[i]; ++i)
    if (v.linesize[i] < 0 || v.linesize[i] % 32 || reinterpret_cast<std::uintptr_t>(v.data[i]) % 32) return false;
  return true;
}

bool ImageConverter::Stage(FramePtr& frame, const ImageView& like) {
  if (frame && frame->format == like.format && frame->width == like.width && frame->height == like.height) return true;
  frame.reset(av_frame_alloc());
  if (!frame) return false;
  frame->format = like.format;
  frame->width = like.width;
  frame->height = like.height;
  return av_frame_get_buffer(frame.get(), 64) >= 0;
}

bool ImageConverter::Repack(const ImageView& src, const ImageView& dst) {
  static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
  if (src.width != dst.width || src.height != dst.height) return false;
  const bool shrink = src.format == AV_PIX_FMT_BGRA && dst.format == AV_PIX_FMT_BGR24;
  const bool widen = src.format == AV_PIX_FMT_BGR24 && dst.format == AV_PIX_FMT_BGRA;
  if (!shrink && !widen) return false;
  const int w = src.width;
  const bool fast = HasShuffle();
  for (int y = 0; y < src.height; ++y) {
    // Line sizes keep their sign, so a bottom-up picture can be repacked into a top-down one and
    // the other way round.
    const std::uint8_t* in = src.data[0] + std::ptrdiff_t(y) * src.linesize[0];
    std::uint8_t* out = dst.data[0] + std::ptrdiff_t(y) * dst.linesize[0];
    int x = 0;
    // Four pixels at a time as three or four little-endian words.
    if (shrink) {
      if (fast) {
        x = ShrinkRowFast(in, out, w);
        in += std::ptrdiff_t(x) * 4;
        out += std::ptrdiff_t(x) * 3;
      }
      for (; x + 4 <= w; x += 4, in += 16, out += 12) {
        std::uint32_t p[4], q[3];
        std::memcpy(p, in, 16);
        // The alpha bytes are squeezed out: 0xFF030201 and 0xFF060504 give a first word of
        // 0x04030201, that is, three bytes of the first pixel and the blue of the second.
        q[0] = (p[0] & 0xFFFFFFu) | (p[1] << 24);
        q[1] = ((p[1] >> 8) & 0xFFFFu) | (p[2] << 16);
        q[2] = ((p[2] >> 16) & 0xFFu) | (p[3] << 8);
        std::memcpy(out, q, 12);
      }
      for (; x < w; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
    } else {
      // An opaque alpha, as libswscale writes it.
      if (fast) {
        x = WidenRowFast(in, out, w);
        in += std::ptrdiff_t(x) * 3;
        out += std::ptrdiff_t(x) * 4;
      }
      for (; x + 4 <= w; x += 4, in += 12, out += 16) {
        std::uint32_t q[3], p[4];
        std::memcpy(q, in, 12);
        // Bits of the following pixel that land in the top byte are covered by the OR with
        // 0xFF000000, so they need no mask.
        p[0] = q[0] | 0xFF000000u;
        p[1] = (q[0] >> 24) | (q[1] << 8) | 0xFF000000u;
        p[2] = (q[1] >> 16) | (q[2] << 16) | 0xFF000000u;
        p[3] = (q[2] >> 8) | 0xFF000000u;
        std::memcpy(out, p, 16);
      }
      for (; x < w; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
    }
  }
  return true;
}

bool ImageConverter::Convert(const ImageView& src, const ImageView& dst) {
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return false;
  if (Repack(src, dst)) return true;
  const Key key{src.format, dst.format, src.width, src.height, dst.width, dst.height};
  // A failed sws_getContext leaves sws_ null with the key already stored, hence the test of both:
  // the next call tries again.
  if (!sws_ || !(key == key_)) {
    sws_.reset(sws_getContext(src.width, src.height, src.format, dst.width, dst.height, dst.format, SWS_BICUBIC,
                              nullptr, nullptr, nullptr));
    key_ = key;
  }
  if (!sws_) return false;
  const std::uint8_t* const* in = src.data;
  const int* inSize = src.linesize;
  if (!Aligned(src)) {
    if (!Stage(srcFrame_, src)) return false;
    av_image_copy(srcFrame_->data, srcFrame_->linesize, const_cast<const std::uint8_t**>(src.data), src.linesize,
                  src.format, src.width, src.height);
    in = srcFrame_->data;
    inSize = srcFrame_->linesize;
  }
  if (Aligned(dst)) return sws_scale(sws_.get(), in, inSize, 0, src.height, dst.data, dst.linesize) == dst.height;
  if (!Stage(dstFrame_, dst)) return false;
  if (sws_scale(sws_.get(), in, inSize, 0, src.height, dstFrame_->data, dstFrame_->linesize) != dst.height) return false;
  std::uint8_t* out[4] = {dst.data[0], dst.data[1], dst.data[2], dst.data[3]};
  int outSize[4] = {dst.linesize[0], dst.linesize[1], dst.linesize[2], dst.linesize[3]};
  // A paletted layout keeps the palette of its own, not the staging frame's.
  if (!out[1] && (av_pix_fmt_desc_get(dst.format)->flags & AV_PIX_FMT_FLAG_PAL)) return false;
  av_image_copy(out, outSize, const_cast<const std::uint8_t**>(dstFrame_->data), dstFrame_->linesize, dst.format,
                dst.width, dst.height);
  return true;
}

}  // namespace dsys

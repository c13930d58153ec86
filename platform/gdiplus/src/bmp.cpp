// BMP files: read 1, 4, 8 (palette), 24 and 32-bit uncompressed bitmaps, either
// row order; write 24-bit bottom-up with rows padded to 4 bytes.
#include "image.h"

#include <cstring>

namespace {

using namespace Gdiplus;

// Built byte by byte, so the field may sit at any alignment. The top byte is widened to DWORD
// first, because shifting a promoted int by 24 could reach its sign bit.
DWORD Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
void Put32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}
void Put16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

constexpr DWORD kBiRgb = 0;

}  // namespace

namespace gdiplus_impl {

Status DecodeBmp(const std::vector<BYTE>& file, GpImage* out) {
  const size_t n = file.size();
  const BYTE* f = file.data();
  // The 14-byte file header plus the smallest 40-byte info header. This check keeps the
  // fixed-offset reads below, the last ending at byte 49, inside the buffer.
  if (n < 14 + 40 || f[0] != 'B' || f[1] != 'M') return UnknownImageFormat;
  DWORD offBits = Le32(f + 10);
  DWORD headerSize = Le32(f + 14);
  // Info header and its later versions (V4, V5); the OS/2 core header is not read.
  if (headerSize < 40 || headerSize > 124 || 14ull + headerSize > n) return UnknownImageFormat;
  LONG width = static_cast<LONG>(Le32(f + 18));
  LONG height = static_cast<LONG>(Le32(f + 22));
  WORD planes = Le16(f + 26);
  WORD bits = Le16(f + 28);
  DWORD compression = Le32(f + 30);
  DWORD clrUsed = Le32(f + 46);
  if (planes != 1 || compression != kBiRgb) return UnknownImageFormat;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return UnknownImageFormat;
  if (width <= 0 || height == 0 || height == static_cast<LONG>(0x80000000u)) return InvalidParameter;
  // A negative height marks rows stored top first; a positive one marks them bottom first.
  const bool topDown = height < 0;
  // Both sides are at most 2^31, so their product cannot overflow 64 bits before it is compared
  // with kMaxPixels.
  const unsigned long long w = static_cast<unsigned long long>(width);
  const unsigned long long h = static_cast<unsigned long long>(topDown ? -static_cast<long long>(height) : height);
  if (w * h > kMaxPixels) return OutOfMemory;

  std::vector<BYTE> palette;  // B, G, R per entry
  if (bits <= 8) {
    // A zero count means the full table, 256 entries at 8 bits, and a larger count is capped to
    // that.
    unsigned entries = clrUsed ? clrUsed : (1u << bits);
    if (entries > (1u << bits)) entries = 1u << bits;
    size_t at = 14 + headerSize;
    if (at + 4ull * entries > n) return InvalidParameter;
    // Sized for each index the depth can express, so a pixel naming an entry absent from the file
    // comes out black instead of reading past the table.
    palette.resize(3 * (1u << bits), 0);
    // Entries take four bytes in the file; the fourth is dropped.
    for (unsigned i = 0; i < entries; ++i) std::memcpy(&palette[3 * i], f + at + 4 * i, 3);
    if (offBits == 0) offBits = static_cast<DWORD>(at + 4 * entries);
  } else if (offBits == 0) {
    offBits = 14 + headerSize;
  }
  // Rows are padded to 32 bits. Five pixels at 24 bits give (120 + 31) / 32 = 4 words, or 16
  // bytes.
  const unsigned long long stride = ((w * bits + 31) / 32) * 4;
  // offBits is compared with n first, so that n - offBits cannot wrap in the last test.
  if (offBits < 14 + headerSize || offBits > n || stride * h > n - offBits) return InvalidParameter;

  out->width = static_cast<UINT>(w);
  out->height = static_cast<UINT>(h);
  out->bgr.assign(w * h * 3, 0);
  for (unsigned long long y = 0; y < h; ++y) {
    const BYTE* src = f + offBits + stride * (topDown ? y : h - 1 - y);
    BYTE* dst = &out->bgr[y * w * 3];
    for (unsigned long long x = 0; x < w; ++x, dst += 3) {
      switch (bits) {
        case 24: std::memcpy(dst, src + 3 * x, 3); break;
        case 32: std::memcpy(dst, src + 4 * x, 3); break;
        default: {
          unsigned perByte = 8 / bits;
          unsigned byte = src[x / perByte];
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          unsigned shift = 8 - bits * (1 + x % perByte);
          unsigned index = (byte >> shift) & ((1u << bits) - 1);
          std::memcpy(dst, &palette[3 * index], 3);
        }
      }
    }
  }
  return Ok;
}

Status WriteBmp(const GpImage& image, std::FILE* file) {
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  // Rounds up to a multiple of 4: a width of 5 has 15 bytes of pixels and a stride of 16.
  const size_t stride = (rowBytes + 3) & ~size_t(3);
  const size_t pixelBytes = stride * image.height;
  if (54 + pixelBytes > 0xFFFFFFFFull) return ValueOverflow;
  // Zeroing covers the fields not set below, among them the compression, where 0 is kBiRgb.
  BYTE header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, static_cast<DWORD>(54 + pixelBytes));
  Put32(header + 10, 54);
  Put32(header + 14, 40);
  Put32(header + 18, image.width);
  // Written as a positive number, which declares bottom-up order; the row loop must therefore run
  // from the last row to the first.
  Put32(header + 22, image.height);
  Put16(header + 26, 1);
  Put16(header + 28, 24);
  Put32(header + 34, static_cast<DWORD>(pixelBytes));
  Put32(header + 38, 3780);  // 96 dots per inch
  Put32(header + 42, 3780);
  if (std::fwrite(header, 1, sizeof(header), file) != sizeof(header)) return Win32Error;
  // The bytes beyond rowBytes are never overwritten, so the padding of each row stays zero.
  std::vector<BYTE> row(stride, 0);
  for (UINT y = image.height; y-- > 0;) {
    std::memcpy(row.data(), &image.bgr[y * rowBytes], rowBytes);
    if (std::fwrite(row.data(), 1, stride, file) != stride) return Win32Error;
  }
  return Ok;
}

}  // namespace gdiplus_impl

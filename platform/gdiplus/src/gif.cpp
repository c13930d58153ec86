// GIF 89a written here: one image with a global colour table. An image of at
// most 256 colours keeps its colours exactly; a richer one is mapped to a fixed
// 6 x 7 x 6 colour cube.
#include "image.h"

#include <unordered_map>

namespace {

using namespace Gdiplus;

// Packs codes of varying width into bytes, lowest bits first, and cuts the bytes into GIF
// sub-blocks: a length byte followed by up to 255 data bytes.
class BitPacker {
 public:
  explicit BitPacker(std::vector<BYTE>* out) : out_(out) {}
  void Put(unsigned code, unsigned bits) {
    // At most 7 bits are left from the previous call, so with a 12-bit code the accumulator holds
    // no more than 19.
    acc_ |= static_cast<unsigned long>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      Byte(static_cast<BYTE>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  void Finish() {
    // The last partial byte is filled up with zero bits.
    if (count_ > 0) Byte(static_cast<BYTE>(acc_ & 0xFF));
    acc_ = 0;
    count_ = 0;
    FlushBlock();
    out_->push_back(0);  // block terminator
  }

 private:
  void Byte(BYTE b) {
    block_[blockLen_++] = b;
    if (blockLen_ == 255) FlushBlock();
  }
  void FlushBlock() {
    // An empty block must not be written, because its zero length byte would read as the
    // terminator.
    if (!blockLen_) return;
    out_->push_back(static_cast<BYTE>(blockLen_));
    out_->insert(out_->end(), block_, block_ + blockLen_);
    blockLen_ = 0;
  }
  std::vector<BYTE>* out_;
  unsigned long acc_ = 0;
  unsigned count_ = 0;
  BYTE block_[255];
  unsigned blockLen_ = 0;
};

// Extends the current string while it is in the table, otherwise emits its code and stores the
// longer string under the next free one. With minCodeSize 8, clear is 256, the end code 257, the
// first new code 258, and codes start 9 bits wide.
void EncodeLzw(const std::vector<BYTE>& indices, unsigned minCodeSize, std::vector<BYTE>* out) {
  out->push_back(static_cast<BYTE>(minCodeSize));
  BitPacker bits(out);
  const unsigned clear = 1u << minCodeSize;
  const unsigned eoi = clear + 1;
  unsigned codeSize = minCodeSize + 1;
  unsigned last = eoi;  // highest code in use
  std::unordered_map<unsigned, unsigned> table;
  table.reserve(8192);
  bits.Put(clear, codeSize);
  if (indices.empty()) {
    bits.Put(eoi, codeSize);
    bits.Finish();
    return;
  }
  unsigned prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    // The prefix code and the next index form one unique key, since an index fits in the low 8
    // bits.
    unsigned key = (prefix << 8) | indices[i];
    auto found = table.find(key);
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    bits.Put(prefix, codeSize);
    table.emplace(key, ++last);
    // A decoder adds each entry one code later than this side does, so the width grows when code 1
    // << codeSize is assigned, not one earlier. From 9 bits, assigning 512 makes the next code 10
    // bits wide.
    if (last >= (1u << codeSize) && codeSize < 12) ++codeSize;
    // 4095 is the last 12-bit code. The clear code goes out at the old width, and only then do
    // table and width start again.
    if (last == 4095) {
      bits.Put(clear, codeSize);
      table.clear();
      codeSize = minCodeSize + 1;
      last = eoi;
    }
    prefix = indices[i];
  }
  bits.Put(prefix, codeSize);
  bits.Put(eoi, codeSize);
  bits.Finish();
}

void Put16(std::vector<BYTE>* out, unsigned v) {
  out->push_back(static_cast<BYTE>(v & 0xFF));
  out->push_back(static_cast<BYTE>(v >> 8));
}

}  // namespace

namespace gdiplus_impl {

Status WriteGif(const GpImage& image, std::FILE* file) {
  // GIF stores its sides in 16 bits.
  if (image.width > 65535 || image.height > 65535) return ValueOverflow;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  std::vector<BYTE> indices(pixels);
  std::vector<DWORD> palette;  // 0xRRGGBB
  std::unordered_map<DWORD, BYTE> lookup;
  bool exact = true;
  // Collects distinct colours in order of appearance and stops at the 257th.
  for (size_t i = 0; i < pixels && exact; ++i) {
    const BYTE* p = &image.bgr[3 * i];
    DWORD rgb = (static_cast<DWORD>(p[2]) << 16) | (p[1] << 8) | p[0];
    auto found = lookup.find(rgb);
    if (found != lookup.end()) {
      indices[i] = found->second;
    } else if (palette.size() < 256) {
      lookup.emplace(rgb, static_cast<BYTE>(palette.size()));
      indices[i] = static_cast<BYTE>(palette.size());
      palette.push_back(rgb);
    } else {
      exact = false;
    }
  }
  // The cube pass rewrites each index, so those left by the abandoned exact pass do not matter.
  if (!exact) {
    palette.clear();
    // The nesting order must match the index formula below: 6 * 7 * 6 = 252 entries, with blue
    // changing fastest.
    for (unsigned r = 0; r < 6; ++r)
      for (unsigned g = 0; g < 7; ++g)
        for (unsigned b = 0; b < 6; ++b)
          palette.push_back(((r * 255 / 5) << 16) | ((g * 255 / 6) << 8) | (b * 255 / 5));
    for (size_t i = 0; i < pixels; ++i) {
      const BYTE* p = &image.bgr[3 * i];
      // Rounds to the nearest level: red 128 gives (640 + 127) / 255 = 3, shown as 153. White
      // becomes 5, 6, 5 and thus index (35 + 6) * 6 + 5 = 251, the last entry.
      unsigned r = (p[2] * 5 + 127) / 255, g = (p[1] * 6 + 127) / 255, b = (p[0] * 5 + 127) / 255;
      indices[i] = static_cast<BYTE>((r * 7 + g) * 6 + b);
    }
  }
  // The table length is a power of two, at least 2. Three colours need 2 bits, and the fourth
  // entry is filled with black.
  unsigned tableBits = 1;
  while ((1u << tableBits) < palette.size()) ++tableBits;
  palette.resize(1u << tableBits, 0);

  std::vector<BYTE> out;
  out.reserve(pixels + 1024);
  for (char c : {'G', 'I', 'F', '8', '9', 'a'}) out.push_back(static_cast<BYTE>(c));
  Put16(&out, image.width);
  Put16(&out, image.height);
  // The top bit announces the global table, and both fields hold the bit count less one: 8 bits
  // give 0xF7.
  out.push_back(static_cast<BYTE>(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)));
  out.push_back(0);  // background colour index
  out.push_back(0);  // square pixels
  for (DWORD c : palette) {
    out.push_back(static_cast<BYTE>(c >> 16));
    out.push_back(static_cast<BYTE>(c >> 8));
    out.push_back(static_cast<BYTE>(c));
  }
  out.push_back(0x2C);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, image.width);
  Put16(&out, image.height);
  out.push_back(0);  // no local table, not interlaced
  // GIF does not allow an LZW code size below 2, even for a two-colour image.
  EncodeLzw(indices, tableBits < 2 ? 2 : tableBits, &out);
  out.push_back(0x3B);
  if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) return Win32Error;
  return Ok;
}

}  // namespace gdiplus_impl

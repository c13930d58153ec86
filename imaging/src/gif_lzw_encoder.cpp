// Variable-width LZW of the GIF format with a double-hashing string table.
#include <imaging/gif_writer.h>

namespace {
constexpr int kMaxBits = 12;
constexpr int kMaxCodes = 1 << kMaxBits;  // 4096
// A prime above 4096 keeps free slots in the table and lets any probe step reach all of them.
constexpr int kHashSize = 5003;
const unsigned kMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                             0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
}  // namespace

// Lives on the stack of CompressLzw, so the helpers that go through m_lzw work only while that
// call runs.
struct CGifWriter::LzwState {
  int initialBits = 9;
  int bits = 9;
  int maxCode = 511;
  int clearCode = 256;
  int endCode = 257;
  int freeCode = 258;
  bool clearPending = false;
  unsigned long accumulator = 0;
  int accumulatedBits = 0;
  int blockCount = 0;
  BYTE block[256];
  long long pixelsLeft = 0;
  int x = 0;
  int y = 0;
  const tag_BytePlane* indexes = nullptr;
  int width = 0;
  tag_GifStream* stream = nullptr;
  long hashKeys[kHashSize];
  unsigned short codes[kHashSize];
};

void CGifWriter::CompressLzw(int initialBits, tag_GifStream& stream, const tag_BytePlane& indexes,
                             const tag_GifImage& image) {
  LzwState local;
  m_lzw = &local;
  LzwState& s = local;
  s.initialBits = initialBits;
  s.bits = initialBits;
  // For 9 initial bits the largest code is 511, the clear code 256, the end code 257 and the first
  // free code 258.
  s.maxCode = (1 << initialBits) - 1;
  s.clearCode = 1 << (initialBits - 1);
  s.endCode = s.clearCode + 1;
  s.freeCode = s.clearCode + 2;
  s.pixelsLeft = static_cast<long long>(image.width) * image.height;
  s.indexes = &indexes;
  s.width = image.width;
  s.stream = &stream;

  // Doubling 5003 passes 65536 after four steps, so shift becomes 8 - 4 = 4. A pixel value shifted
  // by 4 and combined with a 12-bit prefix stays below 4096, inside the table.
  int shift = 0;
  for (long code = kHashSize; code < 65536; code *= 2) ++shift;
  shift = 8 - shift;
  ClearHash();

  int prefix = NextPixel();
  OutputCode(s.clearCode);
  int c;
  while ((c = NextPixel()) != -1) {
    // The pixel sits above the 12 bits of the prefix, so different pairs have different keys:
    // pixel 2 after prefix 5 gives 8197. Keys are not negative, which leaves -1 to mark a free
    // slot.
    const long key = (static_cast<long>(c) << kMaxBits) + prefix;
    int i = (c << shift) ^ prefix;
    if (s.hashKeys[i] == key) {
      prefix = s.codes[i];
      continue;
    }
    bool found = false;
    if (s.hashKeys[i] >= 0) {
      const int step = i == 0 ? 1 : kHashSize - i;
      do {
        i -= step;
        if (i < 0) i += kHashSize;
        if (s.hashKeys[i] == key) {
          prefix = s.codes[i];
          found = true;
          break;
        }
      } while (s.hashKeys[i] > 0);
    }
    if (found) continue;
    // The code goes out before the new string takes its number, because OutputCode decides on the
    // width from freeCode.
    OutputCode(prefix);
    prefix = c;
    if (s.freeCode < kMaxCodes) {
      s.codes[i] = static_cast<unsigned short>(s.freeCode++);
      s.hashKeys[i] = key;
    } else {
      ClearBlock();
    }
  }
  OutputCode(prefix);
  OutputCode(s.endCode);
  m_lzw = nullptr;
}

int CGifWriter::NextPixel() {
  LzwState& s = *m_lzw;
  if (s.pixelsLeft <= 0) return -1;
  --s.pixelsLeft;
  const BYTE value = s.indexes->data[static_cast<std::size_t>(s.y) * s.indexes->stride + s.x];
  if (++s.x == s.width) {
    s.x = 0;
    ++s.y;
  }
  return value;
}

// Packs codes from the lowest bit up. A 9-bit 256 with nothing pending emits the byte 0x00 and
// leaves one bit, a 1.
void CGifWriter::OutputCode(int code) {
  LzwState& s = *m_lzw;
  s.accumulator &= kMasks[s.accumulatedBits];
  if (s.accumulatedBits > 0)
    s.accumulator |= static_cast<unsigned long>(code) << s.accumulatedBits;
  else
    s.accumulator = static_cast<unsigned long>(code);
  s.accumulatedBits += s.bits;
  while (s.accumulatedBits >= 8) {
    PutByte(static_cast<BYTE>(s.accumulator & 0xFF));
    s.accumulator >>= 8;
    s.accumulatedBits -= 8;
  }
  // The width changes after the code is written, so the code itself still has the old width. A
  // freeCode of 512 leads to 10 bits. At 12 bits maxCode is 4096, which freeCode cannot exceed, so
  // there is no 13th bit.
  if (s.freeCode > s.maxCode || s.clearPending) {
    if (s.clearPending) {
      s.bits = s.initialBits;
      s.maxCode = (1 << s.bits) - 1;
      s.clearPending = false;
    } else {
      ++s.bits;
      s.maxCode = s.bits == kMaxBits ? kMaxCodes : (1 << s.bits) - 1;
    }
  }
  if (code == s.endCode) {
    while (s.accumulatedBits > 0) {
      PutByte(static_cast<BYTE>(s.accumulator & 0xFF));
      s.accumulator >>= 8;
      s.accumulatedBits -= 8;
    }
    // Writing the last partial byte can make the count negative.
    s.accumulatedBits = 0;
    FlushBlock();
  }
}

void CGifWriter::ClearBlock() {
  LzwState& s = *m_lzw;
  ClearHash();
  s.freeCode = s.clearCode + 2;
  // Set before the call so that the clear code goes out at the current width and the width drops
  // back right after it.
  s.clearPending = true;
  OutputCode(s.clearCode);
}

void CGifWriter::ClearHash() {
  for (long& k : m_lzw->hashKeys) k = -1;
}

void CGifWriter::PutByte(BYTE value) {
  LzwState& s = *m_lzw;
  s.block[s.blockCount++] = value;
  // Flushing at 254 keeps the block length within one byte.
  if (s.blockCount >= 254) FlushBlock();
}

void CGifWriter::FlushBlock() {
  LzwState& s = *m_lzw;
  // A zero length byte would end the image data for a decoder, so an empty block is not written.
  if (s.blockCount > 0) {
    GifPutByte(*s.stream, static_cast<BYTE>(s.blockCount));
    GifPutBytes(*s.stream, s.block, static_cast<std::size_t>(s.blockCount));
    s.blockCount = 0;
  }
}

// GIF header, colour tables, blocks and extensions, read within the data's end.
#include <imaging/gif_reader.h>

#include <cstring>

namespace {

// Comparing the bytes left with n avoids forming position + n, which could point past the buffer.
// Testing position against end first stops a negative distance from turning into a huge size_t.
inline bool Has(const tag_GifCursor& c, std::size_t n) {
  return c.position <= c.end && static_cast<std::size_t>(c.end - c.position) >= n;
}

// Low byte first: 0x40 0x01 gives 0x40 | 0x100 = 320. It checks no bounds, so callers test Has
// before using it.
inline int Word(const BYTE* p) { return p[0] | (p[1] << 8); }

// Walks data sub-blocks by their counts up to and including the zero-length one.
int SkipSubBlocks(tag_GifCursor& c) {
  for (;;) {
    if (!Has(c, 1)) return kGifDataError;
    const int n = *c.position++;
    if (n == 0) return kGifOk;
    // The count is checked before the cursor moves, so position never passes end. The bytes 02 AA
    // BB 00 move it by four.
    if (!Has(c, static_cast<std::size_t>(n))) return kGifDataError;
    c.position += n;
  }
}

int ReadGraphicControl(tag_GifCursor& c, tag_GifImage& image) {
  if (!Has(c, 1)) return kGifDataError;
  // The size byte is only peeked at, so that SkipSubBlocks at the end can walk the extension from
  // that byte, passing any data beyond the four bytes used here and the terminator.
  const int n = *c.position;
  if (n < 4 || !Has(c, 1 + static_cast<std::size_t>(n))) return kGifDataError;
  const BYTE* p = c.position + 1;
  image.graphicControl = 1;
  // For example, 0x09 gives disposal 2, no user input and transparency 1.
  image.disposal = (p[0] >> 2) & 7;
  image.userInput = (p[0] >> 1) & 1;
  image.transparency = p[0] & 1;
  image.delay = Word(p + 1);
  image.transparentIndex = p[3];
  return SkipSubBlocks(c);
}

// Callers have already consumed the 0x2C byte. Fields set by an earlier graphic control are left
// alone, and the cursor ends at the local colour table or, without one, at the LZW minimum code
// size.
int ReadImageDescriptor(tag_GifCursor& c, tag_GifImage& image) {
  if (!Has(c, 9)) return kGifDataError;
  const BYTE* p = c.position;
  image.left = Word(p);
  image.top = Word(p + 2);
  image.width = Word(p + 4);
  image.height = Word(p + 6);
  const int packed = p[8];
  image.localColourTable = (packed >> 7) & 1;
  image.interlace = (packed >> 6) & 1;
  if (image.localColourTable) {
    image.sortFlag = (packed >> 5) & 1;
    // A packed byte of 0x87 gives 8 bits and 256 colours.
    image.bitsPerPixel = (packed & 7) + 1;
    image.colourCount = 1 << image.bitsPerPixel;
  } else {
    image.sortFlag = 0;
    image.bitsPerPixel = 0;
    image.colourCount = 0;
  }
  c.position += 9;
  return kGifOk;
}

}  // namespace

// The signature is tested with only three bytes needed, so short data of another kind reports a
// bad signature and not a data error. On failure neither the cursor nor the screen is changed.
int ReadGifHeader(tag_GifCursor& c, tag_GifScreen& screen) {
  if (!Has(c, 3) || std::memcmp(c.position, "GIF", 3) != 0) return kGifBadSignature;
  if (!Has(c, 6)) return kGifDataError;
  const BYTE* v = c.position + 3;
  if (std::memcmp(v, "87a", 3) != 0 && std::memcmp(v, "89a", 3) != 0) return kGifBadVersion;
  if (!Has(c, 13)) return kGifDataError;
  screen = tag_GifScreen{};
  std::memcpy(screen.version, v, 3);
  screen.version[3] = '\0';
  const BYTE* p = c.position + 6;
  screen.width = Word(p);
  screen.height = Word(p + 2);
  const int packed = p[4];
  screen.globalColourTable = (packed >> 7) & 1;
  // 0xF7 unpacks to a global table, resolution 8, no sort flag, 8 bits per pixel and 256 colours.
  screen.colourResolution = ((packed >> 4) & 7) + 1;
  if (screen.globalColourTable) {
    screen.sortFlag = (packed >> 3) & 1;
    screen.bitsPerPixel = (packed & 7) + 1;
    screen.colourCount = 1 << screen.bitsPerPixel;
  }
  screen.background = p[5];
  screen.aspect = p[6];
  c.position += 13;
  // The global colour table follows; an application extension after it is
  // skipped by the block reader, like every other extension.
  return kGifOk;
}

int ReadGifColourTable(tag_GifCursor& c, int count, BYTE* red, BYTE* green, BYTE* blue) {
  if (count < 0 || count > 256) return kGifDataError;
  // The whole table is checked before the first entry is stored, so a short one writes nothing. A
  // count of zero succeeds without reading.
  if (!Has(c, 3 * static_cast<std::size_t>(count))) return kGifDataError;
  for (int i = 0; i < count; ++i) {
    red[i] = c.position[0];
    green[i] = c.position[1];
    blue[i] = c.position[2];
    c.position += 3;
  }
  return kGifOk;
}

// Graphic controls met on the way fill the image before its descriptor is read. If there are
// several, the last one wins.
int ReadGifBlock(tag_GifCursor& c, tag_GifImage& image) {
  image = tag_GifImage{};
  for (;;) {
    if (!Has(c, 1)) return kGifDataError;
    const int b = *c.position++;
    if (b == 0x00) continue;
    if (b == 0x21) {
      if (!Has(c, 1)) return kGifDataError;
      const int label = *c.position++;
      const int rc = label == 0xF9 ? ReadGraphicControl(c, image) : SkipSubBlocks(c);
      if (rc != kGifOk) return rc;
      continue;
    }
    if (b == 0x3B) return kGifTrailer;
    if (b != 0x2C) return kGifNotAnImage;
    return ReadImageDescriptor(c, image);
  }
}

// Unlike ReadGifBlock, this peeks before it consumes, so on kGifOk the cursor still stands on the
// 0x2C or 0x21 that ReadGifBlock expects.
int SkipGifBlocks(tag_GifCursor& c) {
  for (;;) {
    if (!Has(c, 1)) return kGifDataError;
    const int b = *c.position;
    if (b == 0x00) {
      ++c.position;
      continue;
    }
    if (b == 0x2C) return kGifOk;
    // Every other byte, and a 0x21 with nothing after it, ends the walk as a trailer without being
    // consumed.
    if (b != 0x21 || !Has(c, 2)) return kGifTrailer;
    const int label = c.position[1];
    if (label == 0xF9) return kGifOk;  // left for the block reader
    if (label != 0xFE && label != 0xFF) return kGifTrailer;
    c.position += 2;
    const int rc = SkipSubBlocks(c);
    if (rc != kGifOk) return rc;
  }
}

int SkipGifImage(tag_GifCursor& c) {
  for (;;) {
    if (!Has(c, 1)) return kGifDataError;
    const int b = *c.position++;
    if (b == 0x00) continue;
    if (b == 0x21) {
      if (!Has(c, 1)) return kGifDataError;
      ++c.position;  // label
      const int rc = SkipSubBlocks(c);
      if (rc != kGifOk) return rc;
      continue;
    }
    if (b == 0x3B) return kGifTrailer;
    if (b != 0x2C) return kGifNotAnImage;
    tag_GifImage image;
    int rc = ReadImageDescriptor(c, image);
    if (rc != kGifOk) return rc;
    // A local table of 256 colours takes 768 bytes, so 769 are skipped with the code size byte;
    // without a table, just one.
    const std::size_t table = image.localColourTable ? 3u * static_cast<std::size_t>(image.colourCount) : 0u;
    // the local table and the LZW minimum code size byte come before the data
    if (!Has(c, table + 1)) return kGifDataError;
    c.position += table + 1;
    return SkipSubBlocks(c);
  }
}

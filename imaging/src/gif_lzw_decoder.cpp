// LZW decoding of GIF image data, one palette index per call.
#include <imaging/gif_reader.h>

namespace {

// GIF codes have at most 12 bits, hence 4096 table entries.
constexpr int kMaxCodes = 4096;

// State that must survive between calls: a bit reader over the sub-blocks and, on top of it, the
// string table. A string is stored as the code of its beginning plus its last index.
struct Decoder {
  // code reader
  BYTE block[255];
  int blockLength = 0;
  int blockPos = 0;
  unsigned long bits = 0;
  int bitCount = 0;
  bool done = false;  // the zero-length sub-block was read
  // string table
  int minimumCodeSize = 0;
  int width = 0;
  int clear = 0;
  int end = 0;
  int next = 0;
  int limit = 0;
  int oldCode = -1;
  int firstIndex = 0;
  bool fresh = true;
  int prefix[kMaxCodes];
  BYTE suffix[kMaxCodes];
  // A string is expanded from its last index to its first. The extra place is for the first index,
  // which is pushed after the walk has ended.
  BYTE stack[kMaxCodes + 1];
  int sp = 0;
};

// One image at a time, as the reader's callers decode a file front to back.
Decoder g_decoder;

// Old entries need no clearing, because next says which codes are valid. For a minimum code size
// of 8, clear is 256, next 258, width 9 and limit 512.
void ResetTable(Decoder& d) {
  d.width = d.minimumCodeSize + 1;
  d.next = d.clear + 2;
  d.limit = 1 << d.width;
  d.oldCode = -1;
}

// Moves the cursor past the remaining sub-blocks and their zero-length end, so that the following
// block can be read. If the bit reader has met that end already, nothing more is consumed.
void SkipRest(tag_GifCursor& cursor) {
  Decoder& d = g_decoder;
  BYTE buffer[255];
  while (!d.done) {
    const int n = ReadGifSubBlock(cursor, buffer);
    if (n <= 0) d.done = true;
  }
}

}  // namespace

// Returns the length, which is 0 for the terminator, and needs room for 255 bytes. A block longer
// than the remaining data moves the cursor to the end, so later reads fail as well.
int ReadGifSubBlock(tag_GifCursor& c, BYTE* buffer) {
  if (c.position >= c.end) return kGifDataError;
  const int n = *c.position;
  if (static_cast<std::size_t>(c.end - c.position) < 1 + static_cast<std::size_t>(n)) {
    c.position = c.end;
    return kGifDataError;
  }
  ++c.position;
  for (int i = 0; i < n; ++i) buffer[i] = c.position[i];
  c.position += n;
  return n;
}

// Codes are packed from the lowest bit up and may cross bytes and sub-blocks. At width 9 the bytes
// 0x00 and 0x03 give code 256, and 7 bits with the value 1 remain for the next code.
int ReadGifCode(tag_GifCursor& cursor, int width) {
  Decoder& d = g_decoder;
  if (width < 1 || width > 12) return kGifDataError;
  while (d.bitCount < width) {
    if (d.blockPos == d.blockLength) {
      if (d.done) return kGifDataError;
      const int n = ReadGifSubBlock(cursor, d.block);
      if (n <= 0) {
        d.done = true;
        return kGifDataError;
      }
      d.blockLength = n;
      d.blockPos = 0;
    }
    d.bits |= static_cast<unsigned long>(d.block[d.blockPos++]) << d.bitCount;
    d.bitCount += 8;
  }
  const int code = static_cast<int>(d.bits & ((1ul << width) - 1));
  d.bits >>= width;
  d.bitCount -= width;
  return code;
}

// Must be called once with initialise set before indexes are fetched. After that a code is
// expanded onto the stack and handed out one index per call; a new code is read when the stack is
// empty.
int DecodeLzwByte(bool initialise, int minimumCodeSize, tag_GifCursor& cursor) {
  Decoder& d = g_decoder;
  if (initialise) {
    d.blockLength = d.blockPos = 0;
    d.bits = 0;
    d.bitCount = 0;
    d.done = false;
    d.sp = 0;
    d.fresh = true;
    if (minimumCodeSize < 1 || minimumCodeSize > 8) {
      d.done = true;
      // A zero size marks the decoder as unusable, so fetching after a failed start returns an
      // error.
      d.minimumCodeSize = 0;
      return kGifDataError;
    }
    d.minimumCodeSize = minimumCodeSize;
    d.clear = 1 << minimumCodeSize;
    d.end = d.clear + 1;
    ResetTable(d);
    for (int i = 0; i < d.clear; ++i) {
      d.prefix[i] = -1;
      d.suffix[i] = static_cast<BYTE>(i);
    }
    return kGifOk;
  }
  if (d.minimumCodeSize == 0) return kGifDataError;
  if (d.sp > 0) return d.stack[--d.sp];

  for (;;) {
    const int code = ReadGifCode(cursor, d.width);
    if (code < 0) return kGifDataError;
    if (code == d.clear) {
      ResetTable(d);
      d.fresh = true;
      continue;
    }
    if (code == d.end) {
      SkipRest(cursor);
      return kGifTrailer;
    }
    // After a clear there is no previous string to extend, so this code adds no table entry.
    if (d.fresh) {
      // after a clear the first code must be a single index
      if (code > d.clear) return kGifDataError;
      d.fresh = false;
      d.oldCode = code;
      d.firstIndex = code;
      return code;
    }
    const int incoming = code;
    int walk = code;
    // The code equal to next is the one code that may arrive before its entry exists; anything
    // higher is corrupt data.
    if (code > d.next || (code == d.next && d.next >= kMaxCodes)) return kGifDataError;
    if (code == d.next) {
      // the previous string followed by its own first index
      d.stack[d.sp++] = static_cast<BYTE>(d.firstIndex);
      // The repeated index was pushed first because the stack returns it last. After a string of
      // the single index 5, this case yields 5 5.
      walk = d.oldCode;
    }
    while (walk >= d.clear) {
      if (walk <= d.end || d.sp >= kMaxCodes) return kGifDataError;
      d.stack[d.sp++] = d.suffix[walk];
      const int up = d.prefix[walk];
      if (up < 0 || up >= walk) return kGifDataError;  // entries only point back
      walk = up;
    }
    d.firstIndex = walk;
    d.stack[d.sp++] = static_cast<BYTE>(walk);
    if (d.next < kMaxCodes) {
      d.prefix[d.next] = d.oldCode;
      d.suffix[d.next] = static_cast<BYTE>(d.firstIndex);
      ++d.next;
      // When next goes from 511 to 512 the codes become 10 bits wide. The width stops at 12, and a
      // full table stays in use until a clear code.
      if (d.next >= d.limit && d.limit < kMaxCodes) {
        d.limit <<= 1;
        ++d.width;
      }
    }
    d.oldCode = incoming;
    return d.stack[--d.sp];
  }
}

namespace {

// The data starts with the minimum code size, so the decoder is set up before the dimensions are
// compared.
int StartImage(tag_GifCursor& cursor, const tag_GifImage& image, const tag_BytePlane& plane) {
  if (cursor.position >= cursor.end) return kGifDataError;
  const int m = *cursor.position++;
  if (DecodeLzwByte(true, m, cursor) != kGifOk) return kGifDataError;
  if (image.width != plane.width) return kGifWidthMismatch;
  if (image.height != plane.height) return kGifHeightMismatch;
  if (!plane.data && image.width > 0 && image.height > 0) return kGifDataError;
  return kGifOk;
}

int ReadRow(tag_GifCursor& cursor, tag_BytePlane& plane, int y) {
  BYTE* row = plane.data + static_cast<std::size_t>(y) * plane.stride;
  for (int x = 0; x < plane.width; ++x) {
    const int v = DecodeLzwByte(false, 0, cursor);
    if (v < 0) return kGifDataError;
    row[x] = static_cast<BYTE>(v);
  }
  return kGifOk;
}

}  // namespace

int ReadGifImage(tag_GifCursor& cursor, const tag_GifImage& image, tag_BytePlane& indexes) {
  if (image.interlace) return kGifInterlaced;
  int rc = StartImage(cursor, image, indexes);
  if (rc != kGifOk) return rc;
  for (int y = 0; y < indexes.height; ++y)
    if ((rc = ReadRow(cursor, indexes, y)) != kGifOk) return rc;
  // The pixels can be complete while the end code and the terminator are still unread.
  SkipRest(cursor);
  return kGifOk;
}

int ReadGifInterlacedImage(tag_GifCursor& cursor, const tag_GifImage& image, tag_BytePlane& indexes) {
  if (!image.interlace) return kGifProgressive;
  int rc = StartImage(cursor, image, indexes);
  if (rc != kGifOk) return rc;
  // The passes visit separate rows. For a height of 10 they are 0 and 8, then 4, then 2 and 6,
  // then the odd rows.
  static const int kStart[4] = {0, 4, 2, 1};
  static const int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < indexes.height; y += kStep[pass])
      if ((rc = ReadRow(cursor, indexes, y)) != kGifOk) return rc;
  SkipRest(cursor);
  return kGifOk;
}

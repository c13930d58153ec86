// GIF file assembly: header, colour table, image descriptor, image data, trailer.
#include <imaging/gif_writer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>
#include <win32/shell_path.h>


CGifWriter::CGifWriter(const BYTE* dib, std::size_t size, int width, int height, int stride)
    : CRgbPlanes(dib, size, width, height, stride) {}

CGifWriter::~CGifWriter() {
  FreeBytePlane(m_indexes);
  std::free(m_paletteRed);
  std::free(m_paletteGreen);
  std::free(m_paletteBlue);
}

// Turns the frame into a complete GIF in m_buffer: the colour planes are copied and reduced to a
// palette, pixels become indexes, and the file's parts are written in order. On failure the buffer
// is left empty, so no partial file can be taken from it.
bool CGifWriter::BuildStream() {
  // Rewinding before the attach makes a second call overwrite the earlier result, while the
  // capacity already gained is kept.
  m_buffer.end = m_buffer.start;
  AttachGifStream(m_stream, m_buffer);
  // The logical screen holds 16-bit sizes.
  if (!HasPixels() || m_width > 0xFFFF || m_height > 0xFFFF || !m_buffer.start) return false;

  std::free(m_paletteRed);
  std::free(m_paletteGreen);
  std::free(m_paletteBlue);
  m_paletteRed = static_cast<BYTE*>(std::calloc(256, 1));
  m_paletteGreen = static_cast<BYTE*>(std::calloc(256, 1));
  m_paletteBlue = static_cast<BYTE*>(std::calloc(256, 1));
  if (!m_paletteRed || !m_paletteGreen || !m_paletteBlue || !AllocBytePlane(m_indexes, m_width, m_height))
    return false;

  // The planes are reduced in place; keep the frame itself for a second call.
  tag_BytePlane red, green, blue;
  // From here a failure only clears ok and does not return, so every path reaches the frees below.
  bool ok = AllocBytePlane(red, m_width, m_height) && AllocBytePlane(green, m_width, m_height) &&
            AllocBytePlane(blue, m_width, m_height);
  if (ok) {
    // One copy per plane works only because rows are packed; source planes need the same layout.
    const std::size_t bytes = static_cast<std::size_t>(m_width) * m_height;
    std::memcpy(red.data, m_red.data, bytes);
    std::memcpy(green.data, m_green.data, bytes);
    std::memcpy(blue.data, m_blue.data, bytes);
    tag_ColourHash histogram, cache;
    ok = NewColourHash(histogram, 15) &&
         ReduceColours(red, green, blue, histogram, m_paletteRed, m_paletteGreen, m_paletteBlue);
    // The histogram is needed for the reduction alone, so it is released before the mapping cache
    // is allocated.
    FreeColourHash(histogram);
    tag_ColourTreeNode nodes[256];
    if (ok) {
      BuildColourTree(m_paletteRed, m_paletteGreen, m_paletteBlue, nodes);
      ok = NewColourHash(cache, 16);
      if (ok) MapPixels(red, green, blue, nodes, cache, m_paletteRed, m_paletteGreen, m_paletteBlue, m_indexes);
    }
    FreeColourHash(cache);
  }
  FreeBytePlane(red);
  FreeBytePlane(green);
  FreeBytePlane(blue);
  if (!ok) return false;

  m_screen = tag_GifScreen{};
  m_screen.globalColourTable = 1;
  m_screen.colourCount = 256;
  m_screen.bitsPerPixel = GifBitsForColours(256);
  m_screen.width = m_width;
  m_screen.height = m_height;
  // Four bytes take the terminating null along; WriteScreenDescriptor emits the first three.
  std::memcpy(m_screen.version, "87a", 4);
  m_image = tag_GifImage{};
  m_image.width = m_width;
  m_image.height = m_height;
  m_image.bitsPerPixel = m_screen.bitsPerPixel;

  // The order of these calls is the order of the parts in the file, and each one appends to the
  // same stream.
  ok = WriteScreenDescriptor(m_screen) &&
       WriteColourTable(256, m_paletteRed, m_paletteGreen, m_paletteBlue) && WriteImageDescriptor(m_image);
  if (ok) {
    int codeSize = m_image.localColourTable ? m_image.bitsPerPixel : m_screen.bitsPerPixel;
    // GIF does not allow a minimum code size below 2, even for two-colour images. With 256 colours
    // it is 8.
    if (codeSize < 2) codeSize = 2;
    ok = WriteImageData(codeSize, m_indexes, m_image) && WriteTrailer();
  }
  if (!ok || m_stream.failed) {
    m_buffer.end = m_buffer.start;
    return false;
  }
  return true;
}

// Each step that can fail without touching the disk comes before fopen, which would truncate an
// existing file.
HRESULT CGifWriter::WriteFile(const char* path) {
  if (!path) return E_FAIL;
  char target[512];
  std::snprintf(target, sizeof target, "%s", path);
  // A name that cannot take the extension is refused, not written under another.
  if (!PathRenameExtension(target, ".gif")) return E_FAIL;
  // Build first, so a frame that cannot be coded leaves no file behind.
  if (!BuildStream()) return E_FAIL;
  std::FILE* file = std::fopen(target, "wb");
  if (!file) return E_FAIL;
  bool ok = WriteFileBytes(file);
  // Buffered data may reach the disk only on closing, so a full disk can first show up here.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    ::unlink(target);
    return E_FAIL;
  }
  return S_OK;
}

// Relies on a successful BuildStream. A short write counts as failure, and WriteFile then removes
// the file.
bool CGifWriter::WriteFileBytes(std::FILE* file) const {
  const std::size_t length = GifBufferLength(m_buffer);
  return std::fwrite(m_buffer.start, 1, length, file) == length;
}

bool CGifWriter::WriteScreenDescriptor(const tag_GifScreen& screen) {
  // Adding 15 and keeping the low byte stores the resolution less one in bits 4 to 6: 8 gives
  // 0x70, and 0 wraps to 0xF0. With the values from BuildStream, resolution 0 and 8 bits, the byte
  // is 0xF7.
  int packed = ((screen.bitsPerPixel - 1) | (((screen.colourResolution + 15) << 4) & 0xFF)) & 0xFF;
  if (screen.globalColourTable) packed |= 0x80;
  GifPutBytes(m_stream, "GIF", 3);
  GifPutBytes(m_stream, screen.version, 3);
  GifPutWord(m_stream, static_cast<unsigned>(screen.width));
  GifPutWord(m_stream, static_cast<unsigned>(screen.height));
  GifPutByte(m_stream, static_cast<BYTE>(packed));
  GifPutByte(m_stream, static_cast<BYTE>(screen.background));
  // Since stream failure is sticky, the result of the last put stands for all the puts before it.
  return GifPutByte(m_stream, static_cast<BYTE>(screen.aspect));
}

// Separate planes become red, green, blue triples; 256 entries take 768 bytes.
bool CGifWriter::WriteColourTable(int count, const BYTE* red, const BYTE* green, const BYTE* blue) {
  for (int i = 0; i < count; ++i) {
    const BYTE rgb[3] = {red[i], green[i], blue[i]};
    GifPutBytes(m_stream, rgb, 3);
  }
  return !m_stream.failed;
}

bool CGifWriter::WriteImageDescriptor(const tag_GifImage& image) {
  int packed = image.interlace ? 0x40 : 0x00;
  // A local table sets 0x80, sorting adds 0x20, and the low bits hold the bit count less one, so 8
  // unsorted bits give 0x87. BuildStream uses no local table and writes 0.
  if (image.localColourTable) packed |= (image.sortFlag ? 0xA0 : 0x80) | (image.bitsPerPixel - 1);
  GifPutByte(m_stream, 0x2C);
  GifPutWord(m_stream, static_cast<unsigned>(image.left));
  GifPutWord(m_stream, static_cast<unsigned>(image.top));
  GifPutWord(m_stream, static_cast<unsigned>(image.width));
  GifPutWord(m_stream, static_cast<unsigned>(image.height));
  return GifPutByte(m_stream, static_cast<BYTE>(packed));
}

bool CGifWriter::WriteImageData(int minimumCodeSize, const tag_BytePlane& indexes, const tag_GifImage& image) {
  GifPutByte(m_stream, static_cast<BYTE>(minimumCodeSize));
  // LZW codes start one bit wider than the minimum size, to make room for the clear and end codes:
  // 8 gives 9-bit codes.
  CompressLzw(minimumCodeSize + 1, m_stream, indexes, image);
  // The zero count closes the sub-blocks, and is where SkipSubBlocks stops when reading.
  return GifPutByte(m_stream, 0x00);
}

bool CGifWriter::WriteTrailer() { return GifPutByte(m_stream, 0x3B); }

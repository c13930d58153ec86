// Baseline JPEG stream of a whole picture, built one stripe of 16 lines at a time.
#include <imaging/jpeg_writer.h>

#include <cstring>
#include <memory>

namespace {

void PutMarker(tag_GifStream& s, BYTE marker) {
  GifPutByte(s, 0xFF);
  GifPutByte(s, marker);
}

// High byte first, as JPEG segments need: 67 goes out as 00 43.
void PutBigWord(tag_GifStream& s, unsigned value) {
  GifPutByte(s, static_cast<BYTE>((value >> 8) & 0xFF));
  GifPutByte(s, static_cast<BYTE>(value & 0xFF));
}

void WriteQuantTable(tag_GifStream& s, const tag_JpegQuantTable& t, int id) {
  PutMarker(s, 0xDB);
  // 67 is 2 length bytes, 1 id byte and 64 entries; the marker itself is not counted.
  PutBigWord(s, 67);
  GifPutByte(s, static_cast<BYTE>(id));  // precision 0 (8-bit entries)
  // Decoders read these bytes in zigzag order and nothing is reordered here, so the table must
  // already be held that way.
  for (int k = 0; k < 64; ++k) GifPutByte(s, static_cast<BYTE>(t.entries[k]));
}

void WriteHuffmanTable(tag_GifStream& s, const tag_JpegHuffmanTable& t, int classAndId) {
  PutMarker(s, 0xC4);
  // 19 is 2 length bytes, the class and id byte and 16 counts, so a table of 12 symbols announces
  // 31.
  PutBigWord(s, static_cast<unsigned>(19 + t.symbolCount));
  GifPutByte(s, static_cast<BYTE>(classAndId));
  GifPutBytes(s, t.counts, 16);
  GifPutBytes(s, t.symbols, static_cast<std::size_t>(t.symbolCount));
}

void WriteFrameHeader(tag_GifStream& s, const tag_JpegFrame& f) {
  PutMarker(s, 0xC0);
  // 8 covers the fixed fields, length included; three components bring it to 17.
  PutBigWord(s, 8 + 3u * f.componentCount);
  GifPutByte(s, f.precision);
  PutBigWord(s, f.height);
  PutBigWord(s, f.width);
  GifPutByte(s, f.componentCount);
  for (int i = 0; i < f.componentCount; ++i) {
    // The component ids are 0, 1 and 2, and the scan header must name the same ones.
    GifPutByte(s, static_cast<BYTE>(i));
    // Sampling 2 by 2 packs to 0x22, 1 by 1 to 0x11.
    GifPutByte(s, static_cast<BYTE>((f.horizontal[i] << 4) | f.vertical[i]));
    GifPutByte(s, f.quantSelector[i]);
  }
}

void WriteScanHeader(tag_GifStream& s, const tag_JpegScan& scan) {
  PutMarker(s, 0xDA);
  PutBigWord(s, 6 + 2u * static_cast<unsigned>(scan.componentCount));
  GifPutByte(s, static_cast<BYTE>(scan.componentCount));
  for (int i = 0; i < scan.componentCount; ++i) {
    GifPutByte(s, scan.component[i]);
    GifPutByte(s, static_cast<BYTE>((scan.dcSelector[i] << 4) | scan.acSelector[i]));
  }
  // Baseline coding sends all 64 coefficients of a block in one scan, hence the fixed 0, 63, 0.
  GifPutByte(s, 0);   // spectral selection start
  GifPutByte(s, 63);  // spectral selection end
  GifPutByte(s, 0);   // successive approximation
}

// Cuts the fraction, then limits to a byte: 254.9 gives 254, -20.7 gives 0 and 255.4 gives 255.
inline BYTE ClampSample(double v) {
  const int i = static_cast<int>(v);  // truncation toward zero
  return static_cast<BYTE>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// RGB lines of the stripe into Y (16 lines) and Cb, Cr (8 lines). The views hold
// the picture's real lines; samples beyond its right or bottom edge repeat the edge.
void ConvertStripe(const tag_BytePlane& r, const tag_BytePlane& g, const tag_BytePlane& b, tag_BytePlane& y,
                   tag_BytePlane& cb, tag_BytePlane& cr) {
  // Walks the chroma samples and visits the 2 by 2 pixels under each, so y must be twice as wide
  // and high as cb for its samples to be written exactly once.
  for (int j = 0; j < cb.height; ++j)
    for (int i = 0; i < cb.width; ++i) {
      double sumB = 0, sumR = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          int px = 2 * i + dx, py = 2 * j + dy;
          // For a picture 17 wide the padded width is 32, and columns 17 to 31 read column 16.
          // Only the source position is limited; y is still written at px, py.
          const int sx = px < r.width ? px : r.width - 1;
          const int sy = py < r.height ? py : r.height - 1;
          // One offset serves all three colours, so g and b must have the stride and size of r.
          const std::size_t at = static_cast<std::size_t>(sy) * r.stride + sx;
          const double R = r.data[at], G = g.data[at], B = b.data[at];
          const double Y = 0.298943 * R + 0.587048 * G + 0.114009 * B;
          y.data[static_cast<std::size_t>(py) * y.stride + px] = ClampSample(Y);
          // The unclamped differences of four pixels are summed and averaged below around 128.
          // Four pure blue pixels have Y 29.07, so Cb is 128 + 127.4, stored as 255, and Cr is 128
          // - 20.7, stored as 107.
          sumB += 0.563884 * (B - Y);
          sumR += 0.713604 * (R - Y);
        }
      cb.data[static_cast<std::size_t>(j) * cb.stride + i] = ClampSample(128.0 + 0.25 * sumB);
      cr.data[static_cast<std::size_t>(j) * cr.stride + i] = ClampSample(128.0 + 0.25 * sumR);
    }
}

}  // namespace

CJpegWriter::CJpegWriter(const BYTE* dib, std::size_t size, int width, int height, int stride)
    : CRgbPlanes(dib, size, width, height, stride), m_inputSize(size) {}

CJpegWriter::~CJpegWriter() = default;

// Without a capacity the destination must have room for as many bytes as the input DIB.
std::size_t CJpegWriter::Encode(BYTE* destination) { return Encode(destination, m_inputSize); }

// Returns the stream's length, or 0 for a null destination, a failed encoding or a stream that
// does not fit. The copy comes last, so in those cases the destination is left untouched.
std::size_t CJpegWriter::Encode(BYTE* destination, std::size_t capacity) {
  if (!destination || !EncodeStream()) return 0;
  const std::size_t length = GifBufferLength(m_buffer);
  if (length > capacity) return 0;
  std::memcpy(destination, m_buffer.start, length);
  return length;
}

bool CJpegWriter::EncodeStream() {
  // Rewinding first lets the object encode again and leaves an empty buffer when the checks below
  // fail.
  m_buffer.end = m_buffer.start;
  AttachGifStream(m_stream, m_buffer);
  // SOF0 stores width and height in two bytes each, which sets the 0xFFFF limit.
  if (!HasPixels() || m_width > 0xFFFF || m_height > 0xFFFF || !m_buffer.start) return false;

  auto frame = std::make_unique<tag_JpegFrame>();
  std::memset(frame.get(), 0, sizeof(tag_JpegFrame));
  frame->width = static_cast<WORD>(m_width);
  frame->height = static_cast<WORD>(m_height);
  frame->quantTableCount = 2;
  frame->precision = 8;
  frame->componentCount = 3;
  // Luminance at 2 by 2 makes an MCU of 16 by 16 pixels: four Y blocks, one Cb and one Cr. The
  // stripe height and plane sizes below depend on this.
  const BYTE horizontal[3] = {2, 1, 1}, vertical[3] = {2, 1, 1}, selectors[3] = {0, 1, 1};
  JpegSetSamplingFactors(*frame, horizontal, vertical, 3);
  JpegSetQuantSelectors(*frame, selectors, 3);
  frame->quant[0] = JpegLuminanceQuantTable();
  frame->quant[1] = JpegChrominanceQuantTable();
  frame->huffman[0] = tag_JpegHuffmanSlot{3, JpegLuminanceDcTable(), JpegLuminanceAcTable()};
  frame->huffman[1] = tag_JpegHuffmanSlot{3, JpegChrominanceDcTable(), JpegChrominanceAcTable()};
  tag_JpegScan scan{3, {0, 1, 2}, {0, 1, 1}, {0, 1, 1}};

  auto tables = std::make_unique<tag_JpegEntropyTables[]>(3);
  // There is one entropy table set per component, so Cb and Cr get equal sets built from slot 1.
  for (int i = 0; i < 3; ++i) {
    const tag_JpegHuffmanSlot& slot = frame->huffman[scan.dcSelector[i]];
    JpegBuildEntropyTables(slot.dc, frame->huffman[scan.acSelector[i]].ac, tables[i]);
  }
  const tag_JpegQuantTable* quant[3] = {&frame->quant[frame->quantSelector[0]],
                                        &frame->quant[frame->quantSelector[1]],
                                        &frame->quant[frame->quantSelector[2]]};

  tag_GifStream& s = m_stream;
  PutMarker(s, 0xD8);
  WriteQuantTable(s, frame->quant[0], 0);
  WriteQuantTable(s, frame->quant[1], 1);
  // The high nibble is the class, 0 for DC and 1 for AC, and the low nibble is the table id that
  // the scan header selects.
  WriteHuffmanTable(s, frame->huffman[0].dc, 0x00);
  WriteHuffmanTable(s, frame->huffman[0].ac, 0x10);
  WriteHuffmanTable(s, frame->huffman[1].dc, 0x01);
  WriteHuffmanTable(s, frame->huffman[1].ac, 0x11);
  WriteFrameHeader(s, *frame);
  WriteScanHeader(s, scan);

  // Partial MCUs at the right and bottom are filled by repeating edge samples;
  // SOF0 carries the real size, so decoders crop them away.
  const int mcusPerRow = (m_width + 15) / 16;
  const int stripes = (m_height + 15) / 16;
  const int paddedWidth = mcusPerRow * 16;
  tag_BytePlane y, cb, cr, viewR, viewG, viewB;
  tag_CoefficientPlane yBlocks, cbBlocks, crBlocks;
  // Plane sizes are in samples, coefficient planes in 8 by 8 blocks: a padded width of 32 gives 4
  // by 2 Y blocks and 2 by 1 for Cb and Cr.
  bool ok = AllocBytePlane(y, paddedWidth, 16) && AllocBytePlane(cb, paddedWidth / 2, 8) &&
            AllocBytePlane(cr, paddedWidth / 2, 8) && AllocCoefficientPlane(yBlocks, paddedWidth / 8, 2) &&
            AllocCoefficientPlane(cbBlocks, paddedWidth / 16, 1) && AllocCoefficientPlane(crBlocks, paddedWidth / 16, 1);
  if (ok) {
    tag_JpegBitWriter bits;
    bits.stream = &s;
    // The coder is called in three ways, and the order matters: first with tables and quantisers
    // but no blocks, then once per stripe with blocks only, and last with neither. The stripe
    // calls bring no tables, so they depend on the first call.
    JpegCodeMcuRow420(bits, true, tables.get(), quant, nullptr, nullptr, nullptr);
    for (int stripe = 0; stripe < stripes; ++stripe) {
      AimBytePlaneView(viewR, m_red, 0, stripe * 16, m_width, 16);
      AimBytePlaneView(viewG, m_green, 0, stripe * 16, m_width, 16);
      AimBytePlaneView(viewB, m_blue, 0, stripe * 16, m_width, 16);
      ConvertStripe(viewR, viewG, viewB, y, cb, cr);
      JpegTransformPlane(y, yBlocks);
      JpegTransformPlane(cb, cbBlocks);
      JpegTransformPlane(cr, crBlocks);
      JpegCodeMcuRow420(bits, false, nullptr, nullptr, &yBlocks, &cbBlocks, &crBlocks);
    }
    // The closing call must come before the EOI marker, which has to begin on a whole byte.
    JpegCodeMcuRow420(bits, false, nullptr, nullptr, nullptr, nullptr, nullptr);
    PutMarker(s, 0xD9);
  }
  FreeBytePlane(y);
  FreeBytePlane(cb);
  FreeBytePlane(cr);
  FreeBytePlane(viewR);
  FreeBytePlane(viewG);
  FreeBytePlane(viewB);
  FreeCoefficientPlane(yBlocks);
  FreeCoefficientPlane(cbBlocks);
  FreeCoefficientPlane(crBlocks);
  // The write helpers return nothing, so a failed append is noticed only here. Resetting the end
  // drops headers already written, and a partial stream is never handed out.
  if (!ok || s.failed) {
    m_buffer.end = m_buffer.start;
    return false;
  }
  return true;
}

// Building blocks of the baseline JPEG encoder: descriptions, tables, blocks, bits.
#pragma once

#include <imaging/gif_records.h>

#include <cstdint>

struct tag_JpegHuffmanTable {
  BYTE counts[16];  // codes of length 1 to 16
  BYTE symbols[256];
  int symbolCount;
};

struct tag_JpegHuffmanSlot {
  BYTE flags;  // bit 0: DC table present, bit 1: AC table present
  tag_JpegHuffmanTable dc;
  tag_JpegHuffmanTable ac;
};

struct tag_JpegQuantTable {
  BYTE precision;
  WORD entries[64];  // zig-zag order
};

struct tag_JpegFrame {
  WORD width;
  WORD height;
  WORD restartInterval;
  WORD quantTableCount;
  BYTE maxHorizontal;
  BYTE maxVertical;
  BYTE precision;
  BYTE componentCount;
  BYTE horizontal[3];
  BYTE vertical[3];
  BYTE quantSelector[3];
  tag_JpegQuantTable quant[4];
  tag_JpegHuffmanSlot huffman[4];
};

struct tag_JpegScan {
  std::int32_t componentCount;
  BYTE component[3];
  BYTE dcSelector[3];
  BYTE acSelector[3];
};

// One component's lookup tables: a DC difference's whole bit pattern in one entry.
struct tag_JpegEntropyTables {
  std::uint32_t dcCode[4095];  // index difference + 2047
  BYTE dcLength[4095];
  WORD acCode[256];
  BYTE acLength[256];
  BYTE category[1024];  // bits of a magnitude
};

// Only the non-zero AC coefficients of a block are kept, in zig-zag order.
struct tag_SparseBlock {
  std::int16_t dc;
  BYTE count;
  BYTE position[63];
  std::int16_t value[63];
};

struct tag_CoefficientPlane {
  int width = 0;   // in blocks
  int height = 0;  // in blocks
  int stride = 0;
  int borrowed = 0;
  tag_SparseBlock* blocks = nullptr;
};

bool AllocCoefficientPlane(tag_CoefficientPlane& plane, int width, int height);
void FreeCoefficientPlane(tag_CoefficientPlane& plane);

// Bits from the most significant end of a 32-bit buffer; a 0xFF byte is followed by 0x00.
struct tag_JpegBitWriter {
  tag_GifStream* stream = nullptr;
  std::uint32_t bits = 0;
  int count = 0;
};

void JpegPutBits(tag_JpegBitWriter& writer, std::uint32_t code, int length);
void JpegFlushBits(tag_JpegBitWriter& writer);

// The example tables of ITU-T T.81 Annex K; quantisation tables in zig-zag order.
extern const BYTE kJpegZigZag[64];  // natural index of zig-zag position k
const tag_JpegQuantTable& JpegLuminanceQuantTable();
const tag_JpegQuantTable& JpegChrominanceQuantTable();
const tag_JpegHuffmanTable& JpegLuminanceDcTable();
const tag_JpegHuffmanTable& JpegChrominanceDcTable();
const tag_JpegHuffmanTable& JpegLuminanceAcTable();
const tag_JpegHuffmanTable& JpegChrominanceAcTable();

// Frame setters: sampling factors (the largest kept) and quantisation selectors.
void JpegSetSamplingFactors(tag_JpegFrame& frame, const BYTE* horizontal, const BYTE* vertical, int count);
void JpegSetQuantSelectors(tag_JpegFrame& frame, const BYTE* selectors, int count);

void JpegBuildEntropyTables(const tag_JpegHuffmanTable& dc, const tag_JpegHuffmanTable& ac,
                            tag_JpegEntropyTables& tables);

// Forward DCT of one 8 x 8 block of samples (0 to 255, no level shift), natural order.
void JpegForwardDct(const std::int16_t* samples, int* coefficients);
// A plane of samples (width and height multiples of 8) into its coefficient blocks.
void JpegTransformPlane(const tag_BytePlane& plane, tag_CoefficientPlane& blocks);

// The 4:2:0 MCU-row coder. The first call for a scan (start set) resets the DC
// predictors and takes the tables; each later call codes one row of MCUs from the
// Y plane (2 block rows) and the Cb and Cr planes (1 block row); a call with
// null planes flushes the bits and ends the scan. Its state is process-wide.
void JpegCodeMcuRow420(tag_JpegBitWriter& writer, bool start, const tag_JpegEntropyTables* tables,
                       const tag_JpegQuantTable* const* quant, const tag_CoefficientPlane* y,
                       const tag_CoefficientPlane* cb, const tag_CoefficientPlane* cr);

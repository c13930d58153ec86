// Annex K example tables, frame setters and the derived entropy tables.
#include <imaging/jpeg_coding.h>

#include <cstring>

// Maps a zigzag position to a row-by-row index: position 2 is index 8, the first column of the
// second row. Quantiser entries and stored coefficients both go through this map, so the same k
// selects a matching pair.
const BYTE kJpegZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// Tables K.1 and K.2 in natural (row by row) order.
const WORD kLuminanceNatural[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const WORD kChrominanceNatural[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                      24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Entry i is the number of codes of length i + 1. The sum must equal the length of the symbol
// list, here 1 + 5 + 6 = 12.
const BYTE kDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const BYTE kDcChrominanceCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// Shared by both DC tables. Each symbol is the number of extra bits that follow the code.
const BYTE kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

const BYTE kAcLuminanceCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
// The high four bits are a run of zeros and the low four the bit count of the next value, listed
// from the shortest code to the longest. Apart from 0x00 and 0xF0, bit counts run from 1 to 10,
// which is why CodeBlock limits values to 1023.
const BYTE kAcLuminanceSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

const BYTE kAcChrominanceCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const BYTE kAcChrominanceSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

tag_JpegQuantTable ZigZagOf(const WORD* natural) {
  tag_JpegQuantTable t{};
  t.precision = 8;
  // For luminance, entry 2 comes from natural index 8 and is 12.
  for (int k = 0; k < 64; ++k) t.entries[k] = natural[kJpegZigZag[k]];
  return t;
}

tag_JpegHuffmanTable HuffmanOf(const BYTE* counts, const BYTE* symbols) {
  tag_JpegHuffmanTable t{};
  std::memcpy(t.counts, counts, 16);
  // The total decides how many symbols are copied, so the counts must not add up to more than the
  // source list holds.
  for (int i = 0; i < 16; ++i) t.symbolCount += counts[i];
  std::memcpy(t.symbols, symbols, static_cast<std::size_t>(t.symbolCount));
  return t;
}

// Annex C: code lengths from the counts, codes assigned in increasing order.
void CodesOf(const tag_JpegHuffmanTable& t, WORD* code, BYTE* length) {
  // For the luminance DC table, length 2 gives symbol 0 the code 00, length 3 gives symbols 1 to 5
  // the codes 010 to 110, and length 4 gives symbol 6 the code 1110.
  unsigned next = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < t.counts[len - 1] && k < t.symbolCount; ++i, ++k) {
      // Output is indexed by symbol, not by code order. Symbols without a code are not written, so
      // callers clear the arrays first.
      code[t.symbols[k]] = static_cast<WORD>(next++);
      length[t.symbols[k]] = static_cast<BYTE>(len);
    }
    // The shift happens even for lengths with no codes, which keeps any shorter code from being a
    // prefix of a longer one.
    next <<= 1;
  }
}

// Gives 0 for 0, 3 for 5 and 11 for 2047. A negative argument is not expected; callers pass
// magnitudes.
int BitsOf(int magnitude) {
  int bits = 0;
  while (magnitude) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

}  // namespace

const tag_JpegQuantTable& JpegLuminanceQuantTable() {
  // Built on the first call and kept until the program ends, so callers may hold its address
  // during a scan. The other table getters work the same way.
  static const tag_JpegQuantTable t = ZigZagOf(kLuminanceNatural);
  return t;
}
const tag_JpegQuantTable& JpegChrominanceQuantTable() {
  static const tag_JpegQuantTable t = ZigZagOf(kChrominanceNatural);
  return t;
}
const tag_JpegHuffmanTable& JpegLuminanceDcTable() {
  static const tag_JpegHuffmanTable t = HuffmanOf(kDcLuminanceCounts, kDcSymbols);
  return t;
}
const tag_JpegHuffmanTable& JpegChrominanceDcTable() {
  static const tag_JpegHuffmanTable t = HuffmanOf(kDcChrominanceCounts, kDcSymbols);
  return t;
}
const tag_JpegHuffmanTable& JpegLuminanceAcTable() {
  static const tag_JpegHuffmanTable t = HuffmanOf(kAcLuminanceCounts, kAcLuminanceSymbols);
  return t;
}
const tag_JpegHuffmanTable& JpegChrominanceAcTable() {
  static const tag_JpegHuffmanTable t = HuffmanOf(kAcChrominanceCounts, kAcChrominanceSymbols);
  return t;
}

// Entries past the third are ignored. The maxima only grow, so a frame that is used again keeps
// larger factors from before unless they are reset first.
void JpegSetSamplingFactors(tag_JpegFrame& frame, const BYTE* horizontal, const BYTE* vertical, int count) {
  for (int i = 0; i < count && i < 3; ++i) {
    frame.horizontal[i] = horizontal[i];
    frame.vertical[i] = vertical[i];
    if (horizontal[i] > frame.maxHorizontal) frame.maxHorizontal = horizontal[i];
    if (vertical[i] > frame.maxVertical) frame.maxVertical = vertical[i];
  }
}

void JpegSetQuantSelectors(tag_JpegFrame& frame, const BYTE* selectors, int count) {
  // With fewer than three selectors, the remaining ones keep their values.
  for (int i = 0; i < count && i < 3; ++i) frame.quantSelector[i] = selectors[i];
}

// Prepares lookups for CodeBlock. Each DC difference gets its Huffman code and extra bits joined
// in one word, while AC codes stay separate because their symbol also depends on the zero run.
void JpegBuildEntropyTables(const tag_JpegHuffmanTable& dc, const tag_JpegHuffmanTable& ac,
                            tag_JpegEntropyTables& tables) {
  WORD dcCode[256] = {0};
  BYTE dcLength[256] = {0};
  CodesOf(dc, dcCode, dcLength);
  // A symbol without a code keeps length 0, for which JpegPutBits writes nothing.
  std::memset(tables.acCode, 0, sizeof tables.acCode);
  std::memset(tables.acLength, 0, sizeof tables.acLength);
  CodesOf(ac, tables.acCode, tables.acLength);
  // The range matches the limit of 1023 that CodeBlock puts on AC values.
  for (int m = 0; m < 1024; ++m) tables.category[m] = static_cast<BYTE>(BitsOf(m));
  for (int d = -2047; d <= 2047; ++d) {
    const int magnitude = d < 0 ? -d : d;
    const int bits = BitsOf(magnitude);
    // For -3, two bits are needed and -4 & 3 is 0. The luminance code for two bits is 011, so the
    // entry becomes 01100 with length 5; for +3 it is 01111. A difference of 0 adds no extra bits.
    const std::uint32_t extra = static_cast<std::uint32_t>(d < 0 ? d - 1 : d) & ((1u << bits) - 1u);
    tables.dcCode[d + 2047] = (static_cast<std::uint32_t>(dcCode[bits]) << bits) | extra;
    // Lengths can exceed 16: the 11-bit category gives 9 + 11 = 20 bits for luminance and 11 + 11
    // = 22 for chrominance, which JpegPutBits sends in two parts.
    tables.dcLength[d + 2047] = static_cast<BYTE>(dcLength[bits] + bits);
  }
}

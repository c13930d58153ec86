// The library's own GIF87a encoder for one 24-bit frame: a popularity palette
// whose near colours merge in a three-level colour tree, and LZW over a tree
// of dictionary nodes.
#pragma once

#include <win32/base.h>

#include <cstddef>
#include <utility>
#include <vector>

class CStillpressGifEncoder {
 public:
  // `frame` holds height rows of width x 3 bytes (blue, green, red), bottom row
  // first, without row padding.
  CStillpressGifEncoder(const BYTE* frame, std::size_t length, int width, int height);
  virtual ~CStillpressGifEncoder();

  // Writes the whole file image into `out`; its length, or 0 when the frame is
  // unusable or the stream would not fit into `capacity` bytes.
  std::size_t Encode(BYTE* out, std::size_t capacity);

  // Red, green, blue of the 256 palette entries, and each pixel's entry (rows top-down).
  const BYTE* Palette() const { return m_palette; }
  const std::vector<BYTE>& Indexes() const { return m_indexes; }

 private:
  struct Output;  // the bounded write position

  struct ColourNode {
    int parent = 0;
    int slots = -1;  // first of 256 child slots in m_slots; -1 in leaves
    int total = 0;
    BYTE value = 0;
    int paletteIndex = 0;
    int largestCount = 0;
    int largestColour = 0;
  };
  struct DictNode {
    int code = -1;
    std::vector<std::pair<BYTE, int>> children;
  };

  void BuildPalette();
  bool IsPaletteSufficient(long long covered) const;
  int Descend(int node, int value, int window, bool leaf);
  int LeafOf(BYTE r, BYTE g, BYTE b) const;

  std::size_t WriteScreenDescriptor(Output& out, std::size_t pos);
  std::size_t WritePalette(Output& out, std::size_t pos);
  std::size_t WriteImageDescriptor(Output& out, std::size_t pos);
  std::size_t CompressLzw(Output& out, std::size_t pos);
  std::size_t WriteTrailer(Output& out, std::size_t pos);
  std::size_t WriteCode(Output& out, int code, int width, std::size_t pos);
  // Longest string from pixel `at` that the dictionary holds: its code and
  // length; the string one longer gets the next code (`assigned`, else -1).
  int FindString(std::size_t at, std::size_t* length, int* assigned);
  void ResetDictionary();

  int m_width = 0;
  int m_height = 0;
  bool m_usable = false;
  std::vector<BYTE> m_pixels;  // red, green, blue, rows top-down
  BYTE m_palette[256 * 3] = {};
  int m_root = 0;
  int m_rootCount = 0;
  std::vector<ColourNode> m_colourNodes;  // [0] unused: slot value 0 is "empty"
  std::vector<int> m_slots;               // >0 owner node, <0 alias of node, 0 empty
  std::vector<int> m_leaves;
  std::vector<DictNode> m_dictNodes;
  int m_dictRoot = 0;
  std::vector<BYTE> m_indexes;

  // LZW state of one Encode.
  int m_nextCode = 0;
  unsigned m_bitBuffer = 0;
  int m_bitCount = 0;
  std::size_t m_blockStart = 0;
};

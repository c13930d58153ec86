// One 24-bit frame written as a GIF file: 256-colour palette, LZW image data.
#pragma once

#include <imaging/rgb_planes.h>

#include <cstdio>

// The base class splits the frame into planes and supplies the output buffer; this class adds the
// palette, the index plane and the LZW state. It holds raw pointers, and the base's deleted copy
// operations keep two writers from sharing them.
class CGifWriter : public CRgbPlanes {
 public:
  CGifWriter(const BYTE* dib, std::size_t size, int width, int height, int stride = 0);
  ~CGifWriter() override;

  // Writes the frame to path with its extension changed to ".gif".
  // S_OK, or E_FAIL when the frame is unusable or the file cannot be written.
  HRESULT WriteFile(const char* path);

  // The stream WriteFile builds, without touching the disk (empty on failure).
  bool BuildStream();
  // Points into the growing buffer, so a pointer taken before more bytes are appended may go
  // stale. Fetch it after BuildStream has succeeded.
  const BYTE* StreamBytes() const { return m_buffer.start; }
  std::size_t StreamLength() const { return GifBufferLength(m_buffer); }
  // The three palette pointers are null until the arrays have been allocated.
  const BYTE* PaletteRed() const { return m_paletteRed; }
  const BYTE* PaletteGreen() const { return m_paletteGreen; }
  const BYTE* PaletteBlue() const { return m_paletteBlue; }
  const tag_BytePlane& IndexPlane() const { return m_indexes; }

  // ----- palette reduction
  static bool ReduceColours(tag_BytePlane& red, tag_BytePlane& green, tag_BytePlane& blue, tag_ColourHash& hash,
                            BYTE* paletteRed, BYTE* paletteGreen, BYTE* paletteBlue);
  // A node keeps its palette index in one byte, so the tree cannot address more than 256 colours.
  static void BuildColourTree(const BYTE* paletteRed, const BYTE* paletteGreen, const BYTE* paletteBlue,
                              tag_ColourTreeNode* nodes);
  static void MapPixels(const tag_BytePlane& red, const tag_BytePlane& green, const tag_BytePlane& blue,
                        const tag_ColourTreeNode* nodes, tag_ColourHash& cache, const BYTE* paletteRed,
                        const BYTE* paletteGreen, const BYTE* paletteBlue, tag_BytePlane& indexes);

  // Colour hash helpers.
  enum LookupResult { kAbsent = 0, kPresent = 1, kFull = 2 };
  static bool NewColourHash(tag_ColourHash& hash, int log2Slots);
  static void FreeColourHash(tag_ColourHash& hash);
  static void ResetColourHash(tag_ColourHash& hash);
  // Red 1, green 2, blue 3 give 0x03020101. The low bit keeps black at 1, apart from the 0 that
  // marks an empty slot. Each channel must be 0 to 255; a red of 256 would spill into green.
  static DWORD ColourKey(int r, int g, int b) {
    return (static_cast<DWORD>(b) << 24) | (static_cast<DWORD>(g) << 16) | (static_cast<DWORD>(r) << 8) | 1u;
  }
  static int ColourHashValue(int r, int g, int b);
  // Takes the hash as const, so it cannot insert. The slot goes out through the pointer, in the
  // form InsertColour and SetColourCount expect.
  static LookupResult LookupColour(const tag_ColourHash& hash, int r, int g, int b, int* slot);
  static void InsertColour(tag_ColourHash& hash, int slot, DWORD key, DWORD value);
  static void SetColourCount(tag_ColourHash& hash, int slot, DWORD value);
  static bool CacheColour(tag_ColourHash& hash, int r, int g, int b, DWORD value);
  static bool BuildHistogram(const tag_BytePlane& red, const tag_BytePlane& green, const tag_BytePlane& blue,
                             tag_ColourHash& hash);
  static int CompactColourHash(tag_ColourHash& hash);
  // Takes a plain array with a count, whereas an open-addressing table has gaps between its
  // entries. The pixel total is 64-bit because 65535 * 65535 is 4294836225, too large for an int.
  static int MedianCut(tag_ColourSlot* colours, int count, long long pixels, BYTE* paletteRed, BYTE* paletteGreen,
                       BYTE* paletteBlue);
  // In a ColourKey value, a shift of 8 brings red to the low byte, 16 green and 24 blue.
  static void SortColours(tag_ColourSlot* colours, int count, int shift);
  static int FindNearestColour(const tag_ColourTreeNode* nodes, const BYTE* paletteRed, const BYTE* paletteGreen,
                               const BYTE* paletteBlue, int r, int g, int b);

 private:
  // Only declared here, so its layout can change without touching this header.
  struct LzwState;
  struct TreeSearch;

  bool WriteScreenDescriptor(const tag_GifScreen& screen);
  bool WriteColourTable(int count, const BYTE* red, const BYTE* green, const BYTE* blue);
  bool WriteImageDescriptor(const tag_GifImage& image);
  bool WriteImageData(int minimumCodeSize, const tag_BytePlane& indexes, const tag_GifImage& image);
  bool WriteTrailer();
  bool WriteFileBytes(std::FILE* file) const;

  void CompressLzw(int initialBits, tag_GifStream& stream, const tag_BytePlane& indexes, const tag_GifImage& image);
  // This and the helpers below take no stream or plane, so they depend on state held in the
  // object; CompressLzw is the one that receives both.
  int NextPixel();
  void OutputCode(int code);
  void ClearBlock();
  void ClearHash();
  void PutByte(BYTE value);
  void FlushBlock();

  static void BuildTreeNode(const BYTE* paletteRed, const BYTE* paletteGreen, const BYTE* paletteBlue,
                            tag_ColourTreeNode* nodes, BYTE* list, int count, int node, int* nextNode);
  static int ChooseVantagePoint(const BYTE* paletteRed, const BYTE* paletteGreen, const BYTE* paletteBlue,
                                const BYTE* list, int count, float* mu);
  static int SelectMedian(int* values, int count, int position);
  static void SearchColourTree(TreeSearch& search, int node);

  BYTE* m_paletteRed = nullptr;
  BYTE* m_paletteGreen = nullptr;
  BYTE* m_paletteBlue = nullptr;
  tag_BytePlane m_indexes;
  tag_GifScreen m_screen;
  tag_GifImage m_image;
  // Null outside any use of the LZW helpers at construction, so they cannot be called on a fresh
  // object.
  LzwState* m_lzw = nullptr;
};

// GIF reading from a memory image, and the image-library extras beside it.
#pragma once

#include <imaging/gif_records.h>

#include <cstdio>
#include <vector>

// Results of the reader.
enum {
  kGifOk = 0,
  kGifDataError = -1,       // bad or truncated data
  kGifTrailer = -2,         // trailer reached, or an unknown block where one was expected
  kGifNotAnImage = -3,      // neither image separator nor trailer where an image was expected
  kGifBadSignature = -4,
  kGifBadVersion = -5,
  kGifInterlaced = -6,      // an interlaced image given to the progressive reader
  kGifProgressive = -7,     // a progressive image given to the interlaced reader
  kGifWidthMismatch = -8,
  kGifHeightMismatch = -9,
};

// Every read stops at end; nothing past it is touched.
struct tag_GifCursor {
  const BYTE* position = nullptr;
  const BYTE* end = nullptr;
};

inline tag_GifCursor MakeGifCursor(const void* data, std::size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  return tag_GifCursor{p, p + size};
}

int ReadGifHeader(tag_GifCursor& cursor, tag_GifScreen& screen);
int ReadGifBlock(tag_GifCursor& cursor, tag_GifImage& image);
int ReadGifColourTable(tag_GifCursor& cursor, int count, BYTE* red, BYTE* green, BYTE* blue);
int SkipGifImage(tag_GifCursor& cursor);
int SkipGifBlocks(tag_GifCursor& cursor);
int ReadGifImage(tag_GifCursor& cursor, const tag_GifImage& image, tag_BytePlane& indexes);
int ReadGifInterlacedImage(tag_GifCursor& cursor, const tag_GifImage& image, tag_BytePlane& indexes);
int ReadGifSubBlock(tag_GifCursor& cursor, BYTE* buffer);  // buffer of 255 bytes; count, or -1
int ReadGifCode(tag_GifCursor& cursor, int width);
int DecodeLzwByte(bool initialise, int minimumCodeSize, tag_GifCursor& cursor);

// The looping application extension (19 bytes, loop for ever).
bool WriteGifLoopExtension(tag_GifStream& stream);

// ----- lookup tables on one-byte planes
struct tag_LookupTable {
  BYTE map[256];
  int filled;
};

void CopyLookupTable(BYTE* target, const BYTE* source);
void CopyLookupTableWithFlag(tag_LookupTable& target, const tag_LookupTable& source);
void ComposeLookupTables(const BYTE* a, const BYTE* b, BYTE* out);  // out[i] = b[a[i]]
void ApplyLookupTable(const BYTE* table, const tag_BytePlane& source, tag_BytePlane& target);
void BuildEqualisationTable(const tag_BytePlane& plane, tag_LookupTable& table);
void FillIdentityTable(tag_LookupTable& table);
void FillInverseTable(tag_LookupTable& table);

// ----- raw file helpers
struct tag_ChunkList {
  std::vector<std::pair<long, long>> chunks;  // file offset, size
  std::size_t current = 0;
  long leftInChunk = 0;
  long nextOffset = 0;
  bool started = false;
};

bool ReadIntoBuffer(const char* path, tag_GifBuffer& buffer);
std::size_t ReadBytes(std::FILE* file, void* target, std::size_t count);
// rows of length bytes, skipping `seek` bytes of the file between rows.
bool ReadStrided(std::FILE* file, BYTE* target, int rows, int length, long seek);
std::size_t WriteBytes(std::FILE* file, const void* source, std::size_t count);
// rows of length bytes taken `step` bytes apart in memory.
bool WriteStrided(std::FILE* file, const BYTE* source, int rows, int length, long step);
// Fills count bytes from the chunk list, going on where the previous call stopped.
std::size_t ReadChunks(std::FILE* file, tag_ChunkList& list, BYTE* target, std::size_t count);

// ----- palette mapping by exhaustive search, and a diagnostic listing
void MapPixelsExhaustive(const tag_BytePlane& red, const tag_BytePlane& green, const tag_BytePlane& blue,
                         tag_ColourHash& cache, const BYTE* paletteRed, const BYTE* paletteGreen,
                         const BYTE* paletteBlue, tag_BytePlane& indexes);
void PrintPairs(const int* pairs, int pairCount, std::FILE* out = stdout);

// Records shared by the GIF writer, the palette reduction and the GIF reader.
#pragma once

#include <win32/base.h>

#include <cstddef>

// One byte per pixel, rows top-down, row y at y * stride.
struct tag_BytePlane {
  int width = 0;
  int height = 0;
  int stride = 0;
  int borrowed = 0;  // set: data belongs to someone else
  BYTE* data = nullptr;
};

bool AllocBytePlane(tag_BytePlane& plane, int width, int height);
void FreeBytePlane(tag_BytePlane& plane);
// A plane that shares another's bytes: the rectangle clipped to the plane.
void AimBytePlaneView(tag_BytePlane& view, const tag_BytePlane& plane, int left, int top, int width, int height);

// Output bytes; the buffer grows when an append would pass its limit.
struct tag_GifBuffer {
  BYTE* start = nullptr;
  BYTE* end = nullptr;
  BYTE* limit = nullptr;
  std::size_t capacity = 0;
};

struct tag_GifStream {
  tag_GifBuffer* buffer = nullptr;
  BYTE* position = nullptr;
  bool failed = false;  // an allocation failed; further appends are dropped
};

bool InitGifBuffer(tag_GifBuffer& buffer, std::size_t capacity);
void FreeGifBuffer(tag_GifBuffer& buffer);
void AttachGifStream(tag_GifStream& stream, tag_GifBuffer& buffer);
std::size_t GifBufferLength(const tag_GifBuffer& buffer);

bool GifPutByte(tag_GifStream& stream, BYTE value);
bool GifPutWord(tag_GifStream& stream, unsigned value);  // little-endian
bool GifPutBytes(tag_GifStream& stream, const void* bytes, std::size_t count);

struct tag_GifScreen {
  int globalColourTable = 0;
  int bitsPerPixel = 0;
  int colourCount = 0;
  int width = 0;
  int height = 0;
  int colourResolution = 0;  // writer: addend; reader: bits 4 to 6 plus 1
  int background = 0;
  int aspect = 0;
  char version[4] = {0, 0, 0, 0};
  int sortFlag = 0;
};

struct tag_GifImage {
  int localColourTable = 0;
  int bitsPerPixel = 0;
  int colourCount = 0;
  int sortFlag = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int interlace = 0;
  // graphic control extension
  int graphicControl = 0;
  int disposal = 0;
  int userInput = 0;
  int transparency = 0;
  int delay = 0;
  int transparentIndex = 0;
};

// Open-addressing colour hash: key (B << 24) | (G << 16) | (R << 8) | 1, key 0 empty.
struct tag_ColourSlot {
  DWORD key;
  DWORD value;
};

struct tag_ColourHash {
  int slotCount = 0;
  int occupied = 0;
  tag_ColourSlot* slots = nullptr;
};

struct tag_ColourTreeNode {
  BYTE index;
  BYTE inner;
  BYTE outer;
  float innerMin;
  float innerMax;
  float outerMin;
  float outerMax;
  float median;
};

// Bits for n colours: the smallest b from 1 to 8 with 2^b >= n.
int GifBitsForColours(int count);

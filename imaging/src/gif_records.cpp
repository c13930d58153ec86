/*
 * Manages the memory of pixel planes and of a growing output buffer, and appends bytes and
 * little-endian words to that buffer. A buffer is initialised, a stream is attached to it, and
 * each put call reserves room, stores its bytes and then advances. Failure is sticky: once a
 * stream has failed, later puts return false until it is attached again. Growth may move the
 * memory and corrects the position of the writing stream alone, so a second stream on the same
 * buffer would be left with a stale position.
 */
#include <imaging/gif_records.h>

#include <cstdlib>
#include <cstring>
#include <limits>

// The old contents are released first, so the plane must already be a valid record, and it stays
// empty on failure. Pixels start at zero and rows are packed with stride equal to width, which
// lets BuildStream copy a plane in one memcpy.
bool AllocBytePlane(tag_BytePlane& plane, int width, int height) {
  FreeBytePlane(plane);
  if (width <= 0 || height <= 0) return false;
  std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  BYTE* data = static_cast<BYTE*>(std::calloc(bytes, 1));
  if (!data) return false;
  plane.width = width;
  plane.height = height;
  plane.stride = width;
  plane.borrowed = 0;
  plane.data = data;
  return true;
}

void FreeBytePlane(tag_BytePlane& plane) {
  // A borrowed plane points into memory that another plane owns, so only the record is cleared.
  if (!plane.borrowed) std::free(plane.data);
  plane = tag_BytePlane{};
}

// Clips the rectangle to the plane. With a plane 100 wide, left -10 and width 50 become 0 and 40,
// while left 90 and width 50 leave width 10. The view shares the plane's memory and must not be
// used after that is freed.
void AimBytePlaneView(tag_BytePlane& view, const tag_BytePlane& plane, int left, int top, int width, int height) {
  if (!view.borrowed) std::free(view.data);
  if (left < 0) { width += left; left = 0; }
  if (top < 0) { height += top; top = 0; }
  if (left > plane.width) left = plane.width;
  if (top > plane.height) top = plane.height;
  if (width > plane.width - left) width = plane.width - left;
  if (height > plane.height - top) height = plane.height - top;
  view.width = width > 0 ? width : 0;
  view.height = height > 0 ? height : 0;
  view.stride = plane.stride;
  view.borrowed = 1;
  view.data = plane.data ? plane.data + static_cast<std::size_t>(top) * plane.stride + left : nullptr;
}

bool InitGifBuffer(tag_GifBuffer& buffer, std::size_t capacity) {
  FreeGifBuffer(buffer);
  if (capacity < 64) capacity = 64;
  BYTE* data = static_cast<BYTE*>(std::malloc(capacity));
  if (!data) return false;
  buffer.start = data;
  buffer.end = data;
  buffer.limit = data + capacity;
  buffer.capacity = capacity;
  return true;
}

void FreeGifBuffer(tag_GifBuffer& buffer) {
  std::free(buffer.start);
  buffer = tag_GifBuffer{};
}

void AttachGifStream(tag_GifStream& stream, tag_GifBuffer& buffer) {
  stream.buffer = &buffer;
  // Writing starts at the current end, so attaching to a filled buffer appends to it.
  stream.position = buffer.end;
  stream.failed = buffer.start == nullptr;
}

std::size_t GifBufferLength(const tag_GifBuffer& buffer) {
  return static_cast<std::size_t>(buffer.end - buffer.start);
}

// Makes room for count more bytes at the write position.
static bool Reserve(tag_GifStream& stream, std::size_t count) {
  if (stream.failed || !stream.buffer || !stream.buffer->start) {
    stream.failed = true;
    return false;
  }
  tag_GifBuffer& b = *stream.buffer;
  // Positions are kept as offsets across realloc, since the old pointers are invalid once the
  // block moves.
  std::size_t used = static_cast<std::size_t>(stream.position - b.start);
  if (count <= static_cast<std::size_t>(b.limit - stream.position)) return true;
  // This keeps used + count within half the range of size_t, so the doubling below cannot wrap.
  if (count > std::numeric_limits<std::size_t>::max() / 2 - used) {
    stream.failed = true;
    return false;
  }
  // With capacity 64, 60 bytes used and 100 more wanted, it grows to 128 and then 256.
  std::size_t capacity = b.capacity ? b.capacity : 64;
  while (capacity < used + count) capacity *= 2;
  BYTE* data = static_cast<BYTE*>(std::realloc(b.start, capacity));
  if (!data) {
    // A failed realloc leaves the old block in place, so the buffer keeps its contents and its
    // owner can still free it.
    stream.failed = true;
    return false;
  }
  std::size_t endOffset = static_cast<std::size_t>(b.end - b.start);
  b.start = data;
  b.end = data + endOffset;
  b.limit = data + capacity;
  b.capacity = capacity;
  stream.position = data + used;
  return true;
}

// The end is a high-water mark: writing before it does not shorten the buffer.
static void Advance(tag_GifStream& stream, std::size_t count) {
  stream.position += count;
  if (stream.position > stream.buffer->end) stream.buffer->end = stream.position;
}

bool GifPutByte(tag_GifStream& stream, BYTE value) {
  if (!Reserve(stream, 1)) return false;
  *stream.position = value;
  Advance(stream, 1);
  return true;
}

bool GifPutWord(tag_GifStream& stream, unsigned value) {
  if (!Reserve(stream, 2)) return false;
  stream.position[0] = static_cast<BYTE>(value & 0xFF);
  stream.position[1] = static_cast<BYTE>((value >> 8) & 0xFF);
  Advance(stream, 2);
  return true;
}

bool GifPutBytes(tag_GifStream& stream, const void* bytes, std::size_t count) {
  // Returning before Reserve means a zero count never touches the pointer.
  if (count == 0) return !stream.failed;
  if (!Reserve(stream, count)) return false;
  std::memcpy(stream.position, bytes, count);
  Advance(stream, count);
  return true;
}

// The result stays within 1 to 8: 2 colours give 1, 3 give 2 and 256 give 8.
int GifBitsForColours(int count) {
  int bits = 1;
  while (bits < 8 && (1 << bits) < count) ++bits;
  return bits;
}

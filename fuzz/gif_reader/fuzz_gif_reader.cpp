// Feeds arbitrary bytes through the GIF reader the way a caller walks a file.
#include <imaging/gif_reader.h>

#include <cstddef>
#include <cstdint>

namespace {
// Keeps one image's index plane within a few megabytes.
constexpr long long kMaxPixels = 1 << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tag_GifCursor cursor = MakeGifCursor(data, size);
  tag_GifScreen screen;
  if (ReadGifHeader(cursor, screen) != kGifOk) return 0;
  BYTE red[256], green[256], blue[256];
  if (screen.globalColourTable && ReadGifColourTable(cursor, screen.colourCount, red, green, blue) != kGifOk)
    return 0;
  const tag_GifCursor afterTable = cursor;

  for (int images = 0; images < 8; ++images) {
    tag_GifImage image;
    if (ReadGifBlock(cursor, image) != kGifOk) break;
    if (image.localColourTable && ReadGifColourTable(cursor, image.colourCount, red, green, blue) != kGifOk) break;
    if (static_cast<long long>(image.width) * image.height > kMaxPixels) break;
    tag_BytePlane plane;
    if (image.width > 0 && image.height > 0 && !AllocBytePlane(plane, image.width, image.height)) break;
    plane.width = image.width;
    plane.height = image.height;
    const int rc = image.interlace ? ReadGifInterlacedImage(cursor, image, plane) : ReadGifImage(cursor, image, plane);
    FreeBytePlane(plane);
    if (rc != kGifOk) break;
  }

  // The skipping walkers over the same bytes.
  tag_GifCursor skip = afterTable;
  for (int images = 0; images < 8; ++images)
    if (SkipGifImage(skip) != kGifOk) break;
  skip = afterTable;
  SkipGifBlocks(skip);
  return 0;
}

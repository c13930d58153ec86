// PNG through libpng: 8-bit RGB, not interlaced.
#include "image.h"

#include <png.h>

namespace {
void OnWarning(png_structp, png_const_charp) {}
}  // namespace

namespace gdiplus_impl {

Status WritePng(const GpImage& image, std::FILE* file) {
  // Null when the linked library does not fit the header's version or memory runs out. No error
  // handler is given, so libpng's own one jumps to the setjmp point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, OnWarning);
  if (!png) return OutOfMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return OutOfMemory;
  }
  // Must precede the first call that can fail. Neither pointer is changed after this, so both are
  // still valid when a jump comes back.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return GenericError;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Tells libpng that the rows arrive as B, G, R, so they can be passed without a copy.
  png_set_bgr(png);
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  for (UINT y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&image.bgr[y * rowBytes]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::ferror(file) ? Win32Error : Ok;
}

}  // namespace gdiplus_impl

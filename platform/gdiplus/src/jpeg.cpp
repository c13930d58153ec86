// JPEG through libjpeg(-turbo): baseline, 4:2:0, the caller's quality 0 to 100.
#include "image.h"

#include <csetjmp>
#include <cstring>
#include <jpeglib.h>

namespace {

// base must stay the first member, because OnError casts the pointer libjpeg holds back to the
// whole structure.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that its error handler not return, and the default one ends the process.
// Jumping back to WriteJpeg turns the error into a status.
void OnError(j_common_ptr info) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(err->jump, 1);
}
void OnMessage(j_common_ptr) {}

}  // namespace

namespace gdiplus_impl {

Status WriteJpeg(const GpImage& image, int quality, std::FILE* file) {
  if (image.width > 65500 || image.height > 65500) return ValueOverflow;
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  // Set after jpeg_std_error, which fills the whole structure and would overwrite both handlers.
  err.base.error_exit = OnError;
  err.base.output_message = OnMessage;
  // Only plain data lives across the jump: the row is written through a pointer.
  std::vector<BYTE> rowBuffer(static_cast<size_t>(image.width) * 3);
  BYTE* row = rowBuffer.data();
  // Armed before jpeg_create_compress, so that an error there already has a place to land.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return GenericError;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality follows because the
  // defaults would reset it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    const BYTE* src = &image.bgr[cinfo.next_scanline * rowBytes];
    for (size_t x = 0; x < rowBytes; x += 3) {
      // Swaps the stored B, G, R order into the R, G, B that JCS_RGB declares.
      row[x] = src[x + 2];
      row[x + 1] = src[x + 1];
      row[x + 2] = src[x];
    }
    JSAMPROW rows[1] = {row};
    // Advances next_scanline, which drives the loop.
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::ferror(file) ? Win32Error : Ok;
}

}  // namespace gdiplus_impl

// TIFF through libtiff: 8-bit RGB, LZW-compressed strips.
#include "image.h"

#include <tiffio.h>

namespace gdiplus_impl {

// Writes the image's packed B, G, R rows as an RGB TIFF, one scanline at a time from the top. The
// tags go first because libtiff lays out its strips from them; each row then passes through one
// buffer that swaps blue and red. The first failure stops the loop, and the file is closed either
// way.
Status WriteTiff(const GpImage& image, const char* path) {
  TIFF* tif = TIFFOpen(path, "w");
  if (!tif) return Win32Error;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0f);
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  // Given 0, libtiff picks the rows per strip itself. It works from the scanline length, so width,
  // samples and bits must be set before.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<BYTE> row(rowBytes);
  Status status = Ok;
  for (UINT y = 0; y < image.height && status == Ok; ++y) {
    const BYTE* src = &image.bgr[y * rowBytes];
    for (size_t x = 0; x < rowBytes; x += 3) {
      row[x] = src[x + 2];
      row[x + 1] = src[x + 1];
      row[x + 2] = src[x];
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) status = Win32Error;
  }
  if (status == Ok && !TIFFFlush(tif)) status = Win32Error;
  TIFFClose(tif);
  return status;
}

}  // namespace gdiplus_impl

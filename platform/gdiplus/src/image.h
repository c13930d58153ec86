// The in-memory image behind a GpImage handle and the codec entry points.
#pragma once

#include <gdiplus/gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Gdiplus {

// Every loaded image is held as 24-bit pixels, top row first, rows of
// width * 3 bytes in B, G, R order, whatever depth the file had.
struct GpImage {
  UINT width = 0;
  UINT height = 0;
  std::vector<BYTE> bgr;
};

}  // namespace Gdiplus

namespace gdiplus_impl {

using Gdiplus::GpImage;
using namespace Gdiplus;

// Largest image accepted, in pixels, so a damaged header cannot ask for
// gigabytes of memory.
constexpr unsigned long long kMaxPixels = 1ull << 28;

Status DecodeBmp(const std::vector<BYTE>& file, GpImage* out);

// Each writer writes the whole image to an open file and reports a failure
// of the library or of the file as a status.
Status WriteBmp(const GpImage& image, std::FILE* file);
Status WriteJpeg(const GpImage& image, int quality, std::FILE* file);
Status WritePng(const GpImage& image, std::FILE* file);
Status WriteTiff(const GpImage& image, const char* path);
Status WriteGif(const GpImage& image, std::FILE* file);

// Started by GdiplusStartup and not yet shut down.
bool IsStarted();

std::string WideToUtf8(const WCHAR* text);

}  // namespace gdiplus_impl

// The encoder list: one table laid out in the caller's buffer, the entries first
// and the texts they point to behind them, as one block the caller frees whole.
#include "image.h"

#include <cstring>

namespace {

struct EncoderText {
  CLSID clsid;
  GUID format;
  const char16_t* codecName;
  const char16_t* description;
  const char16_t* extensions;
  const char16_t* mime;
};

// The order is the one callers list to users: BMP, JPEG, GIF, TIFF, PNG.
const EncoderText kEncoders[] = {
    {CLSID_BmpEncoder, ImageFormatBMP, u"Built-in BMP Codec", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {CLSID_JpegEncoder, ImageFormatJPEG, u"Built-in JPEG Codec", u"JPEG", u"*.JPG;*.JPEG;*.JPE;*.JFIF",
     u"image/jpeg"},
    {CLSID_GifEncoder, ImageFormatGIF, u"Built-in GIF Codec", u"GIF", u"*.GIF", u"image/gif"},
    {CLSID_TiffEncoder, ImageFormatTIFF, u"Built-in TIFF Codec", u"TIFF", u"*.TIF;*.TIFF", u"image/tiff"},
    {CLSID_PngEncoder, ImageFormatPNG, u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png"},
};
constexpr UINT kCount = sizeof(kEncoders) / sizeof(kEncoders[0]);

size_t TextBytes(const char16_t* s) { return (std::char_traits<char16_t>::length(s) + 1) * sizeof(WCHAR); }

UINT TableSize() {
  size_t size = kCount * sizeof(Gdiplus::ImageCodecInfo);
  for (const EncoderText& e : kEncoders)
    size += TextBytes(e.codecName) + TextBytes(e.description) + TextBytes(e.extensions) + TextBytes(e.mime);
  return static_cast<UINT>(size);
}

}  // namespace

namespace Gdiplus {

Status WINAPI GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
  if (!numEncoders || !size) return InvalidParameter;
  if (!gdiplus_impl::IsStarted()) return GdiplusNotInitialized;
  *numEncoders = kCount;
  *size = TableSize();
  return Ok;
}

Status WINAPI GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  if (!encoders) return InvalidParameter;
  if (!gdiplus_impl::IsStarted()) return GdiplusNotInitialized;
  // The caller must pass back exactly what GdipGetImageEncodersSize reported.
  if (numEncoders != kCount || size != TableSize()) return GenericError;
  BYTE* text = reinterpret_cast<BYTE*>(encoders) + kCount * sizeof(ImageCodecInfo);
  auto place = [&text](const char16_t* s) {
    size_t n = TextBytes(s);
    std::memcpy(text, s, n);
    const WCHAR* at = reinterpret_cast<const WCHAR*>(text);
    text += n;
    return at;
  };
  for (UINT i = 0; i < kCount; ++i) {
    const EncoderText& e = kEncoders[i];
    ImageCodecInfo& info = encoders[i];
    info.Clsid = e.clsid;
    info.FormatID = e.format;
    info.CodecName = place(e.codecName);
    info.DllName = nullptr;
    info.FormatDescription = place(e.description);
    info.FilenameExtension = place(e.extensions);
    info.MimeType = place(e.mime);
    // Only BMP files are read back; the other formats are written only.
    info.Flags = ImageCodecFlagsEncoder | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin |
                 (e.clsid == CLSID_BmpEncoder ? ImageCodecFlagsDecoder : 0);
    info.Version = 1;
    info.SigCount = 0;
    info.SigSize = 0;
    info.SigPattern = nullptr;
    info.SigMask = nullptr;
  }
  return Ok;
}

}  // namespace Gdiplus

/*
 * Keeps the bitmap headers and the current source buffer for cropping and resizing, and passes
 * them to pixel_ops as plain pointers, lengths and sizes. SetMediaType must have run for both
 * directions and SetSource for the frame before any pixels are produced. The crop depends on the
 * output type too, since the pixel size comes from the output header while the rectangle is
 * measured against the input header. Each resize method first tries a straight copy and scales or
 * places pixels only when the work flag is set.
 */
#include "pixel_engines.h"

#include <cstring>

#include "pixel_ops.h"

namespace {

// Returns a pointer into the type's own format block, valid only as long as that block. The length
// is checked before the cast, so a short block gives null.
const BITMAPINFOHEADER* HeaderOf(const AM_MEDIA_TYPE* type) {
  if (!type || !type->pbFormat) return nullptr;
  if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
  if (type->formattype == FORMAT_VideoInfo2 && type->cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat)->bmiHeader;
  return nullptr;
}

}  // namespace

HRESULT CPixelEngine::SetMediaType(PIN_DIRECTION direction, const AM_MEDIA_TYPE* type) {
  if (const BITMAPINFOHEADER* h = HeaderOf(type)) {
    std::memcpy(direction == PINDIR_INPUT ? &m_InputHeader : &m_OutputHeader, h, sizeof(BITMAPINFOHEADER));
  }
  // Only width and height count, not the bit count. The result means something once both
  // directions are set, and it replaces whatever SetWorkNeeded stored.
  m_bWorkNeeded = m_InputHeader.biWidth != m_OutputHeader.biWidth || m_InputHeader.biHeight != m_OutputHeader.biHeight;
  return S_OK;
}

void CPixelEngine::SetSource(const BYTE* data, LONG length) {
  // The buffer is borrowed, so it must stay valid until the crop or resize has returned.
  m_pSource = data;
  m_SourceLength = length;
}

void CPixelEngine::GetPixel(const BYTE* data, LONG n) {
  const int bpp = BytesPerPixel();
  // n counts pixels, not bytes. The limit of 4 is the size of m_Pixel, and the offset is widened
  // before multiplying so that it cannot overflow a 32-bit LONG.
  if (bpp > 0 && bpp <= 4) std::memcpy(m_Pixel, data + static_cast<long long>(n) * bpp, bpp);
}

void CPixelEngine::PutPixel(BYTE* data, LONG n) {
  const int bpp = BytesPerPixel();
  if (bpp > 0 && bpp <= 4) std::memcpy(data + static_cast<long long>(n) * bpp, m_Pixel, bpp);
}

void CPixelEngine::FillPixel(BYTE value) { std::memset(m_Pixel, value, sizeof(m_Pixel)); }

// ---------------------------------------------------------------- crop

void CCropEngine::SetRect(LONG left, LONG right, LONG top, LONG bottom) {
  m_Left = left;
  m_Right = right;
  m_Top = top;
  m_Bottom = bottom;
}

bool CCropEngine::IsRectInside() const {
  // A negative biHeight, as in a top-down picture, never passes.
  return pixel_ops::RectFits(m_InputHeader.biWidth, m_InputHeader.biHeight, m_Left, m_Right, m_Top, m_Bottom);
}

LONG CCropEngine::GetCroppedSize() const {
  return pixel_ops::PictureBytes(m_Right - m_Left, m_Bottom - m_Top, BytesPerPixel());
}

LONG CCropEngine::Crop(BYTE* destination, LONG capacity) {
  const pixel_ops::Source src{m_pSource, m_SourceLength, m_InputHeader.biWidth, m_InputHeader.biHeight};
  return pixel_ops::Crop(src, BytesPerPixel(), m_Left, m_Right, m_Top, m_Bottom, destination, capacity);
}

// ---------------------------------------------------------------- resize

void CResizeEngine::SetInputSize(LONG width, LONG height) {
  // The cropped size stays in force for later frames until SetMediaType brings a new input header.
  m_InputHeader.biWidth = width;
  m_InputHeader.biHeight = height;
}

LONG CResizeEngine::CopyWhenSameSize(BYTE* destination, LONG capacity, bool* done) {
  *done = !m_bWorkNeeded;
  // The flag in done tells "copied nothing" from "not handled", since both return 0.
  if (m_bWorkNeeded) return 0;
  // The sizes can be 0 because CopyAll looks only at the pointer and the length.
  return pixel_ops::CopyAll({m_pSource, m_SourceLength, 0, 0}, destination, capacity);
}

LONG CResizeEngine::Stretch(BYTE* destination, LONG capacity) {
  bool done;
  const LONG copied = CopyWhenSameSize(destination, capacity, &done);
  if (done) return copied;
  return pixel_ops::Stretch({m_pSource, m_SourceLength, m_InputHeader.biWidth, m_InputHeader.biHeight},
                            {destination, capacity, m_OutputHeader.biWidth, m_OutputHeader.biHeight}, BytesPerPixel());
}

LONG CResizeEngine::ResizeCrop(BYTE* destination, LONG capacity) {
  bool done;
  const LONG copied = CopyWhenSameSize(destination, capacity, &done);
  if (done) return copied;
  return pixel_ops::CentredCopy({m_pSource, m_SourceLength, m_InputHeader.biWidth, m_InputHeader.biHeight},
                                {destination, capacity, m_OutputHeader.biWidth, m_OutputHeader.biHeight},
                                BytesPerPixel());
}

LONG CResizeEngine::ResizeKeepAspect(BYTE* destination, LONG capacity) {
  bool done;
  const LONG copied = CopyWhenSameSize(destination, capacity, &done);
  if (done) return copied;
  return pixel_ops::KeepAspect({m_pSource, m_SourceLength, m_InputHeader.biWidth, m_InputHeader.biHeight},
                               {destination, capacity, m_OutputHeader.biWidth, m_OutputHeader.biHeight},
                               BytesPerPixel());
}

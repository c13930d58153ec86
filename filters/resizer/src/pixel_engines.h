// The two engines the resizer embeds: CCropEngine cuts a rectangle out of a
// frame, CResizeEngine maps a frame onto an output picture of another size.
// Both know the bitmap headers of the filter's input and output connections.
#pragma once

#include <dshow/types.h>

class CPixelEngine {
 public:
  CPixelEngine() = default;
  virtual ~CPixelEngine() = default;

  // Takes the bitmap header of a connection's type (VIDEOINFOHEADER or
  // VIDEOINFOHEADER2 format blocks; others leave the header as it was).
  HRESULT SetMediaType(PIN_DIRECTION direction, const AM_MEDIA_TYPE* type);
  void SetSource(const BYTE* data, LONG length);

  void GetPixel(const BYTE* data, LONG n);
  void PutPixel(BYTE* data, LONG n);
  void FillPixel(BYTE value);

  // A pixel is the output header's bit count over 8 bytes.
  int BytesPerPixel() const { return m_OutputHeader.biBitCount / 8; }
  const BITMAPINFOHEADER& InputHeader() const { return m_InputHeader; }
  const BITMAPINFOHEADER& OutputHeader() const { return m_OutputHeader; }

 protected:
  BITMAPINFOHEADER m_InputHeader{};
  BITMAPINFOHEADER m_OutputHeader{};
  const BYTE* m_pSource = nullptr;
  LONG m_SourceLength = 0;
  BYTE m_Pixel[4] = {};
  BOOL m_bWorkNeeded = FALSE;
};

class CCropEngine : public CPixelEngine {
 public:
  void SetRect(LONG left, LONG right, LONG top, LONG bottom);
  // True when the rectangle is a non-empty part of the input picture.
  bool IsRectInside() const;
  LONG GetCroppedSize() const;
  // Crops the source into at most `capacity` bytes; returns the cropped size.
  LONG Crop(BYTE* destination, LONG capacity);

 private:
  LONG m_Left = 0, m_Right = 0, m_Top = 0, m_Bottom = 0;
};

class CResizeEngine : public CPixelEngine {
 public:
  CResizeEngine() { m_bWorkNeeded = TRUE; }
  // The picture the resize sees after a crop; work needed stays as it is.
  void SetInputSize(LONG width, LONG height);
  void SetWorkNeeded(BOOL needed) { m_bWorkNeeded = needed; }

  // Each writes at most `capacity` bytes and returns the length it wrote.
  LONG Stretch(BYTE* destination, LONG capacity);
  LONG ResizeCrop(BYTE* destination, LONG capacity);
  LONG ResizeKeepAspect(BYTE* destination, LONG capacity);

 private:
  LONG CopyWhenSameSize(BYTE* destination, LONG capacity, bool* done);
};

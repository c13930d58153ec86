// A 24-bit bottom-up frame split into red, green and blue planes, top line first,
// with the output buffer the image coders build their streams in.
#pragma once

#include <imaging/gif_records.h>

class CRgbPlanes {
 public:
  // stride: bytes per input row; 0 means width * 3 (rows without padding).
  CRgbPlanes(const BYTE* dib, std::size_t size, int width, int height, int stride = 0);
  virtual ~CRgbPlanes();
  CRgbPlanes(const CRgbPlanes&) = delete;
  CRgbPlanes& operator=(const CRgbPlanes&) = delete;

  // Reads the last stride * height bytes of the buffer as bottom-up rows of
  // blue, green, red. False (planes left black) when the buffer is too short.
  bool LoadBottomUpRgb24(const BYTE* dib, std::size_t size);

  // The frame's pixels were read: sizes valid and the buffer large enough.
  bool HasPixels() const { return m_loaded; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  const tag_BytePlane& RedPlane() const { return m_red; }
  const tag_BytePlane& GreenPlane() const { return m_green; }
  const tag_BytePlane& BluePlane() const { return m_blue; }

 protected:
  tag_GifStream m_stream;
  tag_GifBuffer m_buffer;
  int m_width = 0;
  int m_height = 0;
  tag_BytePlane m_red;
  tag_BytePlane m_green;
  tag_BytePlane m_blue;
  int m_inputStride = 0;
  bool m_loaded = false;
};

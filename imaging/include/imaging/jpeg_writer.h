// A bottom-up 24-bit bitmap encoded as baseline JPEG: YCbCr 4:2:0, Annex K tables.
#pragma once

#include <imaging/jpeg_coding.h>
#include <imaging/rgb_planes.h>

class CJpegWriter : public CRgbPlanes {
 public:
  CJpegWriter(const BYTE* dib, std::size_t size, int width, int height, int stride = 0);
  ~CJpegWriter() override;

  // Encodes the picture and copies the stream to destination, which holds the
  // bitmap's byte count. Returns the stream's length, or 0 when the picture is
  // unusable or the stream does not fit (nothing is copied then).
  std::size_t Encode(BYTE* destination);
  std::size_t Encode(BYTE* destination, std::size_t capacity);

 private:
  bool EncodeStream();
  std::size_t m_inputSize = 0;
};

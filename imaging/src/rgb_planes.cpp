/*
 * Splits a bottom-up 24-bit DIB into top-down red, green and blue planes, and prepares the output
 * buffer and stream that the coders write to. Loading runs only once all three planes are
 * allocated, and the destructor frees planes and buffer together.
 */
#include <imaging/rgb_planes.h>

#include <cstring>

CRgbPlanes::CRgbPlanes(const BYTE* dib, std::size_t size, int width, int height, int stride)
    : m_width(width), m_height(height) {
  if (width > 0 && height > 0) {
    long long rowBytes = static_cast<long long>(width) * 3;
    // Without a given stride the rows count as packed: width 5 means 15 bytes, not 16. A row too
    // long for an int becomes 0, which the loader rejects as shorter than a row.
    m_inputStride = stride > 0 ? stride : static_cast<int>(rowBytes > 0x7fffffff ? 0 : rowBytes);
    if (AllocBytePlane(m_red, width, height) && AllocBytePlane(m_green, width, height) &&
        AllocBytePlane(m_blue, width, height))
      m_loaded = LoadBottomUpRgb24(dib, size);
  }
  // The coders start with the DIB's size and grow the buffer as needed.
  InitGifBuffer(m_buffer, size);
  AttachGifStream(m_stream, m_buffer);
}

CRgbPlanes::~CRgbPlanes() {
  FreeBytePlane(m_red);
  FreeBytePlane(m_green);
  FreeBytePlane(m_blue);
  FreeGifBuffer(m_buffer);
}

bool CRgbPlanes::LoadBottomUpRgb24(const BYTE* dib, std::size_t size) {
  if (!dib || !m_red.data || !m_green.data || !m_blue.data) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 3;
  const std::size_t stride = static_cast<std::size_t>(m_inputStride);
  if (stride < rowBytes) return false;
  const std::size_t rows = static_cast<std::size_t>(m_height);
  // Dividing avoids overflow in stride * rows and keeps the subtraction below from going under
  // zero.
  if (stride != 0 && rows > size / stride) return false;
  // Rows are bottom-up, so the last row of the buffer is the picture's top line.
  const BYTE* pixels = dib + (size - stride * rows);
  for (int y = 0; y < m_height; ++y) {
    const BYTE* src = pixels + static_cast<std::size_t>(m_height - 1 - y) * stride;
    BYTE* r = m_red.data + static_cast<std::size_t>(y) * m_red.stride;
    BYTE* g = m_green.data + static_cast<std::size_t>(y) * m_green.stride;
    BYTE* b = m_blue.data + static_cast<std::size_t>(y) * m_blue.stride;
    for (int x = 0; x < m_width; ++x) {
      b[x] = src[3 * x];
      g[x] = src[3 * x + 1];
      r[x] = src[3 * x + 2];
    }
  }
  return true;
}

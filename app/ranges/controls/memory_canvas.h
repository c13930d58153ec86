// A memory device context with a bitmap of its own selected in: the copies a
// control keeps of what it drew, so that moving things repaints from memory.
#pragma once

#include <mfc/mfc.h>

class CMemoryCanvas {
public:
  CMemoryCanvas() = default;
  CMemoryCanvas(const CMemoryCanvas&) = delete;
  CMemoryCanvas& operator=(const CMemoryCanvas&) = delete;
  ~CMemoryCanvas() { Free(); }

  // A canvas of the given size, compatible with the device context.
  bool Create(HDC compatible, int width, int height) {
    Free();
    m_dc = ::CreateCompatibleDC(compatible);
    if (!m_dc) return false;
    m_bitmap = ::CreateCompatibleBitmap(compatible, width, height);
    if (!m_bitmap) {
      Free();
      return false;
    }
    m_oldBitmap = ::SelectObject(m_dc, m_bitmap);
    m_width = width;
    m_height = height;
    return true;
  }
  void Free() {
    if (m_dc) {
      if (m_oldBitmap) ::SelectObject(m_dc, m_oldBitmap);
      ::DeleteDC(m_dc);
    }
    if (m_bitmap) ::DeleteObject(m_bitmap);
    m_dc = nullptr;
    m_bitmap = nullptr;
    m_oldBitmap = nullptr;
    m_width = m_height = 0;
  }
  bool IsValid() const { return m_dc != nullptr; }
  HDC Dc() const { return m_dc; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

private:
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_oldBitmap = nullptr;
  int m_width = 0;
  int m_height = 0;
};

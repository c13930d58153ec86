// Device contexts, first part: a window's device context with its font, for
// measuring text (PathCompactPath). Drawing comes with the device-context
// layer; it draws into the window's retained image.
#pragma once

#include <mfc/wnd.h>

HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size);

class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC() = default;
  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  static CDC* FromHandle(HDC dc);
  CFont* SelectObject(CFont* font);
  SIZE GetTextExtent(LPCSTR text, int length) const;
  SIZE GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
  bool m_bTemporary = false;
};

// An owner-drawn push button with a 16 x 16 bitmap on a black face, a raised
// edge while the mouse is over it and a sunken one while it is pressed.
#pragma once

#include <mfc/mfc.h>

class CIconButton : public CButton {
public:
  static constexpr UINT kImageId = 137;

  CIconButton();
  ~CIconButton() override;

  void DrawItem(LPDRAWITEMSTRUCT item) override;

protected:
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  void DrawEdgeOnWindow(UINT edge);
  void FreeMemoryDc();

  CBrush m_faceBrush;
  CBitmap m_image;
  HDC m_memoryDc = nullptr;
  HGDIOBJ m_previousBitmap = nullptr;

  DECLARE_MESSAGE_MAP()
};

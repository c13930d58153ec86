/*
 * Paints the button by hand: a full repaint fills the face and copies the bitmap from a memory DC,
 * while the mouse handlers draw just an edge straight onto the window. The memory DC is made on
 * the first paint and kept until destruction, so later paints only copy from it.
 */
#include "icon_button.h"

BEGIN_MESSAGE_MAP(CIconButton, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CIconButton::CIconButton() {
  m_faceBrush.CreateSolidBrush(RGB(0, 0, 0));
  m_image.LoadBitmap(kImageId);
}

CIconButton::~CIconButton() {
  FreeMemoryDc();
  m_image.DeleteObject();
  m_faceBrush.DeleteObject();
}

void CIconButton::FreeMemoryDc() {
  // The old bitmap goes back in first: GDI does not delete a bitmap still selected into a DC, and
  // the destructor deletes m_image right after this call.
  if (!m_memoryDc) return;
  ::SelectObject(m_memoryDc, m_previousBitmap);
  ::DeleteDC(m_memoryDc);
  m_memoryDc = nullptr;
  m_previousBitmap = nullptr;
}

void CIconButton::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item->itemAction != ODA_DRAWENTIRE) return;
  const HDC dc = item->hDC;
  RECT client{};
  GetClientRect(&client);
  HGDIOBJ oldBrush = ::SelectObject(dc, m_faceBrush.GetSafeHandle());
  ::Rectangle(dc, client.left, client.top, client.right, client.bottom);
  ::SelectObject(dc, oldBrush);
  if (!m_memoryDc) {
    m_memoryDc = ::CreateCompatibleDC(dc);
    if (m_memoryDc) m_previousBitmap = ::SelectObject(m_memoryDc, m_image.GetSafeHandle());
  }
  if (m_memoryDc) ::BitBlt(dc, client.left + 2, client.top + 2, 16, 16, m_memoryDc, 0, 0, SRCCOPY);
}

void CIconButton::DrawEdgeOnWindow(UINT edge) {
  RECT client{};
  GetClientRect(&client);
  const HDC dc = ::GetDC(GetSafeHwnd());
  if (!dc) return;
  ::DrawEdge(dc, &client, edge, BF_RECT | BF_ADJUST);
  ::ReleaseDC(GetSafeHwnd(), dc);
}

void CIconButton::OnMouseMove(UINT flags, CPoint point) {
  CButton::OnMouseMove(flags, point);
  // flags is 0 only with no mouse button, Shift or Ctrl held, so dragging with the button down
  // does not overwrite the sunken edge.
  if (flags == 0) DrawEdgeOnWindow(BDR_RAISEDOUTER);
}

void CIconButton::OnLButtonDown(UINT, CPoint) { DrawEdgeOnWindow(BDR_SUNKENOUTER); }
void CIconButton::OnLButtonUp(UINT, CPoint) { DrawEdgeOnWindow(BDR_RAISEDOUTER); }
void CIconButton::OnLButtonDblClk(UINT, CPoint) {}

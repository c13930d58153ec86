// Chooses a crop rectangle on the first frame of a source: the frame is shown
// with the rectangle as a dotted frame whose edges and corners can be dragged,
// or the four values typed.
#pragma once

#include <mfc/mfc.h>

#include <vector>

class CCropDialog : public CDialog {
public:
  CCropDialog();
  ~CCropDialog() override;

  // Modal as the callers use it: the frame is loaded first, and a source
  // without a usable first frame shows "Invalid media source." and gives -1.
  INT_PTR DoModal() override;
  BOOL Create(CWnd* parent);

  CString m_strSource;   // set by the caller
  UINT m_nLeft = 0;      // frame pixels, top-down; read back after IDOK
  UINT m_nTop = 0;
  UINT m_nRight = 0;
  UINT m_nBottom = 0;
  int m_bDrawing = 0;    // set once OnInitDialog has laid the dialog out
  std::vector<BYTE> m_frame;  // BITMAPINFOHEADER, then the rows padded to 4 bytes
  CPen m_pen;
  int m_nFrameHeight = 0;
  int m_nFrameWidth = 0;
  int m_nDragMode = 0;   // 0 none, 1 top, 2 bottom, 3 right, 4 left, 5..8 corners
  int m_bDragging = 0;

  // Left edge of the frame in client coordinates.
  int FrameLeft() const;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnGetDefault();
  afx_msg void OnLeftKillFocus();
  afx_msg void OnRightKillFocus();
  afx_msg void OnTopKillFocus();
  afx_msg void OnBottomKillFocus();
  void DrawFrame();
  // The first frame of the source; FALSE after "Invalid media source.".
  BOOL LoadFrame();
  void RefuseField(int id, LPCSTR text);
  DECLARE_MESSAGE_MAP()
};

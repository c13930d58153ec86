// The two views of the Ranges dialog in one place: the player view (video
// window and player state) and the grabber view (the thumbnail grid). Both
// paint through the shared panel part.
#pragma once

#include "format_base.h"
#include "frame_grid.h"

#include <mfc/mfc.h>

#include <string>

class CPreviewPane : public CFormatBase {
public:
  CPreviewPane(const char* name);
  ~CPreviewPane() override;

  virtual CDC* GetPaintDC() = 0;
  virtual void ReleasePaintDC(CDC* dc) = 0;
  virtual void GetPanelRect(RECT* rect);
  virtual void DrawHeader(CDC* dc, int left, int top, int right, int bottom);
  virtual void DrawStatusLine(CDC* dc, int left, int top, int right, int bottom);
  virtual void DrawContent(CDC* dc);

  void Paint(CDC* dc);
  void ShowPosition(LONGLONG time, BOOL force);
  // A white label on black in the view's font.
  void DrawLabel(CDC* dc, const RECT& rect, const std::string& text);
  std::string PositionText(LONGLONG time) const;

  LONGLONG m_tPosition = 0;
  LONGLONG m_tLength = 0;
  LONGLONG m_tFrameDuration = 0;
  int m_videoRect[4] = {};
  CString m_name;
  CBrush m_backgroundBrush;
  CPen m_linePen;
  CString m_lastPositionText;
  CFont m_font;
};

class CGrabberPane : public CStatic, public CPreviewPane {
public:
  CGrabberPane();
  ~CGrabberPane() override;

  CDC* GetPaintDC() override;
  void ReleasePaintDC(CDC* dc) override;
  void GetPanelRect(RECT* rect) override;
  void DrawContent(CDC* dc) override;

  // Called by the frame grabber (also from its worker thread) and the dialog.
  void RepaintGrid();
  int SelectTime(LONGLONG time);
  void PutFrame(const tag_GrabbedFrame& frame);
  void MovePointMark();
  void MarkRange(LONGLONG start, LONGLONG end);
  void ClearMarks(CFrameCell* cell);

  CFrameGrid& Grid() { return m_grid; }

protected:
  afx_msg LRESULT OnSetStatus(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetPosition(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnPutFrame(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnNewPage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSelectTime(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSelectContaining(WPARAM wParam, LPARAM lParam);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnPaint();

  // Reports the selections a grid operation made, after the lock is gone.
  void SendSelections(const std::vector<LONGLONG*>& selections);
  // Selects the visible cell under a point as a left click does.
  void SelectAt(POINT point);

  CFrameGrid m_grid;

  DECLARE_MESSAGE_MAP()
};

class CPlayerPane : public CStatic, public CPreviewPane {
public:
  CPlayerPane();
  ~CPlayerPane() override;

  CDC* GetPaintDC() override;
  void ReleasePaintDC(CDC* dc) override;
  void GetPanelRect(RECT* rect) override;
  void DrawHeader(CDC* dc, int left, int top, int right, int bottom) override;
  void DrawContent(CDC* dc) override;

  CString m_title;
  int m_nPlayState = 0;  // 0 stopped, 1 paused, 2 running

protected:
  afx_msg LRESULT OnSetStatus(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetPosition(WPARAM wParam, LPARAM lParam);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnPaint();

  DECLARE_MESSAGE_MAP()
};

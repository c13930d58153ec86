// The lower trackbar of the Ranges dialog: one grabber page of the source in
// frames, with the ranges as film-strip segments in its wide channel, a thumb
// of its own and the window's start and end printed below.
#pragma once

#include "format_base.h"
#include "memory_canvas.h"
#include "range_list.h"

#include <mfc/mfc.h>

class CSliderThumb : public CRangeSegment {
public:
  CSliderThumb() : CRangeSegment(0, 0) {}
  ~CSliderThumb() override = default;

  // Restores the channel under the old place and draws the thumb at the new one.
  void MoveTo(HDC dc, const RECT& rect, HBRUSH brush);
  void RestoreUnder(HDC dc);
  // Restores a part of the old place (strips from the channel background,
  // the rest through WM_THUMB_BLIT).
  void Blit(HDC dc, const RECT& part);
  void DrawImage(HDC dc);
  void BeginThumbDrag(int x, int y);
  void Drag(int x, int y, HDC dc);

  RECT m_channelRect{};
  RECT m_thumbRect{};
  double m_thumbScale = 0;
  BOOL m_bThumbDragging = FALSE;
  HWND m_hSlider = nullptr;
  HDC m_hChannelBackground = nullptr;
  CMemoryCanvas m_image;
  POINT m_dragAnchor{};
  RECT m_dragStartRect{};
  int m_nImageWidth = 0;
  BOOL m_bPlaced = FALSE;  // the thumb has been drawn somewhere
};

class CTimelineSlider : public CSliderCtrl, public CFormatBase {
public:
  enum DragState { kIdle = 0, kThumbDrag = 1, kSegmentBody = 2, kSegmentLeft = 3, kSegmentRight = 4, kMenuOpen = 5 };

  CTimelineSlider();
  ~CTimelineSlider() override;

  void SetRangeFromLength(LONGLONG interval);
  void SetWindowStart(LONGLONG time);
  void SetPosition(LONGLONG position, LONGLONG windowStart, BOOL moveThumb);
  LONGLONG GetPositionFrame() const;

  double GetScale() const;
  int GetThumbFrameOffset() const;
  LONGLONG TimeToFrame(LONGLONG time) const;
  int FirstVisibleFrame() const { return static_cast<int>(TimeToFrame(m_tWindowStart)); }
  int LastVisibleFrame() const { return static_cast<int>(TimeToFrame(m_tWindowStart + m_tSpan)); }
  std::string LeftCaption() const;
  std::string RightCaption() const;

  void SetTicFrequency(int frequency);
  void Redraw(HDC dc);
  void DrawSegments(HDC dc);
  void DrawCaptions(HDC dc);
  void DrawChannel(HDC dc, const RECT& item);
  void DrawThumb(HDC dc, const RECT& item);
  void RestoreChannel(HDC dc);
  void SaveClient();
  void ApplySelection();
  void DragThumb(int x, int y);
  void EndThumbDrag();

  CRangeList* m_pRangeList = nullptr;
  LONGLONG m_tWindowStart = 0;
  LONGLONG m_tFrameDuration = 0;
  LONGLONG m_tLength = 0;
  LONGLONG m_tSpan = 0;
  BOOL m_bShowTime = TRUE;
  BOOL m_bLastPage = FALSE;
  BOOL m_bTicsGuard = FALSE;
  CBrush m_captionBrush;
  CBrush m_channelBrush;
  CSliderThumb m_thumb;
  BOOL m_bMouseDown = FALSE;
  int m_nDragState = kIdle;
  int m_nActiveSegment = -1;
  CMemoryCanvas m_channelBackground;
  CFont m_captionFont;
  CMemoryCanvas m_clientCopy;

protected:
  afx_msg void OnCustomDraw(NMHDR* header, LRESULT* result);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg LRESULT OnThumbBlit(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSegmentRedraw(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnRangesChanged(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnRangeRemoved(WPARAM wParam, LPARAM lParam);

  RECT ChannelRect() const;
  RECT TrackbarThumbRect() const;
  CRangeSegment* ActiveSegment() const;
  void SendPosition();

  DECLARE_MESSAGE_MAP()
};

// The ranges marked in the Ranges editor: a list of segments, each a band in
// the timeline slider's channel, made from pending start and end points.
#pragma once

#include "owned_ptr_list.h"

#include <win32/base.h>

// lParam of WM_SEGMENT_REDRAW: the device context in use and the part restored.
struct tag_RedrawRequest {
  HDC* pDC = nullptr;
  RECT rect{};
};

class CRangeSegment {
public:
  CRangeSegment(int startFrame, int endFrame);
  virtual ~CRangeSegment();
  CRangeSegment(const CRangeSegment&) = delete;
  CRangeSegment& operator=(const CRangeSegment&) = delete;

  // False when the segment lies outside the slider's window; else the
  // clipped rectangle in slider client coordinates.
  BOOL GetVisibleRect(RECT& rect);
  // Stores the slider's scale and window, recomputes the pixels, redraws when visible.
  void Draw(HDC dc, double scale, int firstVisible, int lastVisible);
  void Erase(HDC dc);
  void RedrawSpan(HDC dc, const RECT& span);
  void Select(BOOL selected, HDC dc);

  BOOL HitBody(POINT point);
  BOOL HitLeftEdge(POINT point);
  BOOL HitRightEdge(POINT point);
  // This visible rectangle lies strictly inside the other's.
  BOOL IsInside(CRangeSegment& other);

  void BeginDrag(int x, int y);
  int DragMove(HDC dc, int x, int y);
  int DragLeftEdge(HDC dc, int x, int y);
  int DragRightEdge(HDC dc, int x, int y);
  void EndDrag(HDC dc);
  void SnapToFrames();

  // Pixel positions, frame x scale, before the shift into the slider's window.
  double m_startPixel = 0, m_endPixel = 0;
  double m_savedStartPixel = 0, m_savedEndPixel = 0;
  RECT m_channel{};
  BOOL m_bNew = FALSE;
  HDC m_channelBackground = nullptr;
  double m_scale = 0;
  int m_firstVisible = 0, m_lastVisible = 0;
  int m_startFrame = 0, m_endFrame = 0;
  HWND m_sliderWindow = nullptr;
  int m_anchorX = 0, m_anchorY = 0;
  BOOL m_bSelected = FALSE;
  int m_frameCount = 0;
  BOOL m_bRightEdgeVisible = FALSE, m_bLeftEdgeVisible = FALSE;
  BOOL m_bDragging = FALSE;

  // Drawing: the back buffer at the visible size, and the six pictures
  // (body, selected body, left and right caps, selected caps), each in a
  // memory context of its own.
  HDC m_backBuffer = nullptr;
  HBITMAP m_backBitmap = nullptr, m_oldBackBitmap = nullptr;
  int m_backWidth = 0, m_backHeight = 0;
  HDC m_pictureDC[6] = {};
  HBITMAP m_picture[6] = {}, m_oldPicture[6] = {};

  // The parts of a rectangle left of and right of the thumb's span (0, 1 or 2).
  static int SpansAroundThumb(const RECT& rect, const RECT& thumb, RECT parts[2]);

protected:
  // After a drag step: restore what the old rectangle uncovered, then show the new one.
  void ShowMoved(HDC dc, const RECT& oldRect, BOOL wasVisible);
  // Rebuilds the back buffer at the visible size and blits it around the trackbar thumb.
  virtual void Render(HDC dc);
  // Restores the channel background over a part and asks the slider to redraw
  // the other segments there.
  void Restore(HDC dc, const RECT& part);

private:
  void Reanchor(int x, int y);
  void MakeBitmaps(HDC dc);
  void FreeDrawing();
  // Blits from `source` into the visible rectangle around the trackbar's thumb;
  // source x counts from the rectangle's left when fromBackBuffer is set.
  void BlitAroundThumb(HDC dc, const RECT& rect, HDC source, bool fromBackBuffer, bool requestRedraw);
  double Limit() const { return (m_frameCount - 1) * m_scale; }
};

class CRangeList : public COwnedPtrList<CRangeSegment> {
public:
  CRangeList() = default;
  ~CRangeList() override = default;

  // 1 when accepted; 0 when refused with a message box.
  int InsertStartPoint(LONGLONG frame);
  int InsertEndPoint(LONGLONG frame);
  // Cuts [a, b] out of every range.
  void RemoveInterval(LONGLONG a, LONGLONG b);
  void SetGeometry(HDC channelBackground, const RECT& channel);
  int GetSelectedIndex();

  HWND m_notifyWindow = nullptr;
  LONGLONG m_frameCount = 0;
  RECT m_channel{};
  HDC m_channelBackground = nullptr;
  BOOL m_bPending = FALSE;
  LONGLONG m_pendingStart = -1;
  LONGLONG m_pendingEnd = -1;

private:
  CRangeSegment* NewSegment(LONGLONG start, LONGLONG end);
  void CompletePair();
};

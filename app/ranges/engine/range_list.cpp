/*
 * Keeps a list of frame ranges and draws them as tiled bars in the channel of a slider. Draw turns
 * a segment's frames into pixels with the current scale; GetVisibleRect shifts and clips these to
 * the channel, and painting, hit tests and drags work from that rectangle. So Draw has to come
 * first, as it sets the scale and the visible span. A drag changes only pixel positions, which
 * EndDrag converts back to frames. The list pairs start and end marks into segments, cuts
 * intervals out of them and reports to m_notifyWindow by sent messages.
 */
#include "range_list.h"

#include "editor_messages.h"

#include <mfc/mfc.h>

#include <algorithm>

#ifndef TBM_GETTHUMBRECT
#define TBM_GETTHUMBRECT (WM_USER + 25)
#endif

namespace {

// These values index m_pictureDC and m_picture, and the widths in MakeBitmaps follow the same
// order.
enum Picture { kBody = 0, kBodySelected = 1, kLeftCap = 2, kRightCap = 3, kLeftCapSelected = 4, kRightCapSelected = 5 };
constexpr int kTile = 15;
constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kGrey = RGB(192, 192, 192),
                   kTeal = RGB(0, 128, 128);

// Body tile: black rows, dotted white rows, grey middle with a black first column.
void PaintBody(HDC dc, bool selected) {
  for (int y = 0; y < kTile; ++y) {
    // Selection turns the outer rows 0 and 14 from black to dotted, so a selected body has two
    // dotted rows along each side instead of one between black lines.
    const bool dotted = selected ? (y == 0 || y == 1 || y == 13 || y == 14) : (y == 1 || y == 13);
    const bool black = selected ? (y == 2 || y == 12) : (y == 0 || y == 2 || y == 12 || y == 14);
    for (int x = 0; x < kTile; ++x) {
      COLORREF c = kGrey;
      if (black)
        c = kBlack;
      else if (dotted)
        c = (x == 2 || x == 5 || x == 8 || x == 11 || x == 14) ? kBlack : kWhite;
      else if (x == 0)
        c = kBlack;
      ::SetPixel(dc, x, y, c);
    }
  }
}

// End cap, 2 x 15: black, with a teal inner column in rows 3-11.
void PaintCap(HDC dc, bool left) {
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < 2; ++x) {
      const bool teal = y >= 3 && y <= 11 && x == (left ? 1 : 0);
      ::SetPixel(dc, x, y, teal ? kTeal : kBlack);
    }
}

}  // namespace

// ---------------------------------------------------------------- segment

CRangeSegment::CRangeSegment(int startFrame, int endFrame) : m_startFrame(startFrame), m_endFrame(endFrame) {}

CRangeSegment::~CRangeSegment() { FreeDrawing(); }

void CRangeSegment::FreeDrawing() {
  for (int i = 0; i < 6; ++i) {
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    if (m_pictureDC[i]) {
      ::SelectObject(m_pictureDC[i], m_oldPicture[i]);
      ::DeleteDC(m_pictureDC[i]);
    }
    if (m_picture[i]) ::DeleteObject(m_picture[i]);
    m_pictureDC[i] = nullptr;
    m_picture[i] = nullptr;
  }
  if (m_backBuffer) {
    ::SelectObject(m_backBuffer, m_oldBackBitmap);
    ::DeleteDC(m_backBuffer);
  }
  if (m_backBitmap) ::DeleteObject(m_backBitmap);
  m_backBuffer = nullptr;
  m_backBitmap = nullptr;
}

void CRangeSegment::MakeBitmaps(HDC dc) {
  // The first DC stands for the whole set: once it exists nothing is painted again until
  // FreeDrawing clears it.
  if (m_pictureDC[0] || !dc) return;
  const int widths[6] = {kTile, kTile, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    m_pictureDC[i] = ::CreateCompatibleDC(dc);
    // Made from the target dc, because a new memory DC holds a monochrome bitmap and would yield
    // one without colours.
    m_picture[i] = ::CreateCompatibleBitmap(dc, widths[i], kTile);
    m_oldPicture[i] = static_cast<HBITMAP>(::SelectObject(m_pictureDC[i], m_picture[i]));
  }
  PaintBody(m_pictureDC[kBody], false);
  PaintBody(m_pictureDC[kBodySelected], true);
  PaintCap(m_pictureDC[kLeftCap], true);
  PaintCap(m_pictureDC[kRightCap], false);
  PaintCap(m_pictureDC[kLeftCapSelected], true);
  PaintCap(m_pictureDC[kRightCapSelected], false);
}

// Returns how many pieces of rect the thumb leaves uncovered. A rect from 10 to 100 with a thumb
// from 40 to 52 gives 10 to 40 and 52 to 100; a thumb over the whole rect gives 0. An empty thumb,
// as when there is no slider window, gives the rect unchanged.
int CRangeSegment::SpansAroundThumb(const RECT& rect, const RECT& thumb, RECT parts[2]) {
  if (thumb.right <= rect.left || thumb.left >= rect.right || thumb.right <= thumb.left) {
    parts[0] = rect;
    return 1;
  }
  int n = 0;
  if (thumb.left > rect.left) parts[n++] = RECT{rect.left, rect.top, thumb.left, rect.bottom};
  if (thumb.right < rect.right) parts[n++] = RECT{thumb.right, rect.top, rect.right, rect.bottom};
  return n;
}

void CRangeSegment::BlitAroundThumb(HDC dc, const RECT& rect, HDC source, bool fromBackBuffer, bool requestRedraw) {
  RECT thumb{};
  if (m_sliderWindow) ::SendMessage(m_sliderWindow, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  RECT parts[2];
  const int n = SpansAroundThumb(rect, thumb, parts);
  for (int i = 0; i < n; ++i) {
    const RECT& p = parts[i];
    if (dc && source) {
      // The back buffer begins at the segment's own corner, so its source is relative to rect; the
      // channel background shares the coordinates of the target.
      const int sx = fromBackBuffer ? p.left - rect.left : p.left, sy = fromBackBuffer ? 0 : p.top;
      ::BitBlt(dc, p.left, p.top, p.right - p.left, p.bottom - p.top, source, sx, sy, SRCCOPY);
    }
    if (requestRedraw && m_sliderWindow) {
      // The request points to this local, which works because SendMessage returns only after the
      // slider has handled it.
      HDC inUse = dc;
      tag_RedrawRequest request{&inUse, p};
      ::SendMessage(m_sliderWindow, WM_SEGMENT_REDRAW, reinterpret_cast<WPARAM>(this),
                    reinterpret_cast<LPARAM>(&request));
    }
  }
}

// Gives the clipped place in the channel and sets the two edge flags on the way; on FALSE neither
// is written. With scale 2, first visible frame 50 and channel left 10, a segment of frames 60 to
// 80 lies at 120 to 160 and lands at 35 to 75. Visibility is judged by frames, the place by pixel
// positions, which run ahead of the frames during a drag.
BOOL CRangeSegment::GetVisibleRect(RECT& rect) {
  const double first = m_firstVisible * m_scale, last = m_lastVisible * m_scale;
  if (m_endFrame * m_scale < first || m_startFrame * m_scale > last) return FALSE;
  m_bLeftEdgeVisible = m_bRightEdgeVisible = TRUE;
  rect.left = static_cast<LONG>(m_startPixel - first + m_channel.left + 5.0);
  rect.right = static_cast<LONG>(m_endPixel - first + m_channel.left + 5.0);
  rect.top = m_channel.top;
  rect.bottom = m_channel.bottom;
  if (rect.right > m_channel.right - 2) {
    rect.right = m_channel.right - 2;
    m_bRightEdgeVisible = FALSE;
  }
  if (rect.left < m_channel.left + 2) {
    rect.left = m_channel.left + 2;
    m_bLeftEdgeVisible = FALSE;
  }
  // Keeps a very short segment at least one pixel wide, so it can still be seen.
  if (rect.left == rect.right) rect.right += 1;
  return TRUE;
}

void CRangeSegment::Draw(HDC dc, double scale, int firstVisible, int lastVisible) {
  m_scale = scale;
  m_firstVisible = firstVisible;
  m_lastVisible = lastVisible;
  // Derived from the frames again, so pixel positions of an unfinished drag are dropped.
  m_startPixel = m_startFrame * scale;
  m_endPixel = m_endFrame * scale;
  RECT rect;
  if (GetVisibleRect(rect)) Render(dc);
}

void CRangeSegment::Erase(HDC dc) {
  RECT rect;
  if (GetVisibleRect(rect)) Restore(dc, rect);
}

// Repaints just the part of the segment that span touches, from the picture Render left in the
// back buffer. For a segment at 20 to 80, the span 10 to 40 gives 20 to 40, 60 to 100 gives 60 to
// 80, and 30 to 50 is used as it is. Without an earlier Render nothing is copied.
void CRangeSegment::RedrawSpan(HDC dc, const RECT& span) {
  RECT rect;
  if (!GetVisibleRect(rect)) return;
  RECT part = rect;
  if (span.left <= rect.left && span.right >= rect.left) {
    part.right = std::min(span.right, rect.right);
  } else if (span.left <= rect.right && span.right >= rect.right) {
    part.left = span.left;
  } else if (span.left > rect.left && span.right < rect.right) {
    part.left = span.left;
    part.right = span.right;
  } else {
    return;
  }
  if (dc && m_backBuffer)
    ::BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, m_backBuffer,
             part.left - rect.left, 0, SRCCOPY);
}

void CRangeSegment::Select(BOOL selected, HDC dc) {
  m_bSelected = selected;
  RECT rect;
  if (GetVisibleRect(rect)) Render(dc);
}

BOOL CRangeSegment::HitBody(POINT p) {
  RECT r;
  if (!GetVisibleRect(r)) return FALSE;
  return r.top < p.y && p.y < r.bottom && r.left < p.x && p.x < r.right;
}

BOOL CRangeSegment::HitLeftEdge(POINT p) {
  RECT r;
  if (!GetVisibleRect(r)) return FALSE;
  // The grip is three pixels wide: 34 to 36 for an edge at 35. Pixel 36 also answers to HitBody,
  // so the order in which a caller asks decides. An edge clipped by the channel cannot be gripped.
  return r.top < p.y && p.y < r.bottom && m_bLeftEdgeVisible && r.left - 1 <= p.x && p.x <= r.left + 1;
}

BOOL CRangeSegment::HitRightEdge(POINT p) {
  RECT r;
  if (!GetVisibleRect(r)) return FALSE;
  return r.top < p.y && p.y < r.bottom && m_bRightEdgeVisible && r.right - 1 <= p.x && p.x <= r.right + 1;
}

BOOL CRangeSegment::IsInside(CRangeSegment& other) {
  RECT mine, theirs;
  if (!GetVisibleRect(mine) || !other.GetVisibleRect(theirs)) return FALSE;
  // Compares the clipped rectangles, not the frames, and strictly: segments that share an edge
  // pixel are not inside one another.
  return mine.left > theirs.left && mine.right < theirs.right;
}

void CRangeSegment::BeginDrag(int x, int y) {
  Reanchor(x, y);
  m_bDragging = TRUE;
}

// Drags measure from this anchor and not from the previous mouse move, so rounding does not add
// up. Setting it anew at a stop discards the travel beyond, and turning the mouse back moves the
// segment at once.
void CRangeSegment::Reanchor(int x, int y) {
  m_anchorX = x;
  m_anchorY = y;
  m_savedStartPixel = m_startPixel;
  m_savedEndPixel = m_endPixel;
}

int CRangeSegment::DragMove(HDC dc, int x, int y) {
  RECT old;
  const BOOL wasVisible = GetVisibleRect(old);
  double dx = x - m_anchorX;
  const double limit = Limit();
  if (m_savedStartPixel + dx < 0) {
    m_startPixel = 0;
    Reanchor(x, y);
  } else if (m_savedEndPixel + dx < limit) {
    m_startPixel = m_savedStartPixel + dx;
  }
  // Measured again because the stop at 0 may just have moved the anchor.
  dx = x - m_anchorX;
  if (m_savedEndPixel + dx < limit) {
    m_endPixel = m_savedEndPixel + dx;
  } else {
    m_endPixel = limit;
    Reanchor(x, y);
  }
  RECT now;
  if (!GetVisibleRect(now)) return 0;
  ShowMoved(dc, old, wasVisible);
  return 1;
}

int CRangeSegment::DragLeftEdge(HDC dc, int x, int y) {
  RECT old;
  const BOOL wasVisible = GetVisibleRect(old);
  const double start = m_savedStartPixel + (x - m_anchorX);
  if (start < 0) {
    if (m_endPixel > 0) {
      m_startPixel = 0;
      Reanchor(x, y);
    }
  } else {
    // The start stays at least one pixel before the end: with the end at 50, a mouse that asks for
    // 70 gets 49.
    m_startPixel = start < m_endPixel ? start : m_endPixel - 1.0;
  }
  RECT now;
  if (!GetVisibleRect(now)) return 0;
  ShowMoved(dc, old, wasVisible);
  return 1;
}

int CRangeSegment::DragRightEdge(HDC dc, int x, int y) {
  RECT old;
  const BOOL wasVisible = GetVisibleRect(old);
  const double end = m_savedEndPixel + (x - m_anchorX);
  const double limit = Limit();
  if (end < limit) {
    // The mirror of the left edge: the end cannot come closer to the start than one pixel.
    m_endPixel = end > m_startPixel ? end : m_startPixel + 1.0;
  } else if (limit > m_startPixel) {
    m_endPixel = limit;
    Reanchor(x, y);
  }
  RECT now;
  if (!GetVisibleRect(now)) return 0;
  ShowMoved(dc, old, wasVisible);
  return 1;
}

void CRangeSegment::EndDrag(HDC dc) {
  if (!m_bDragging) return;
  // Erased while the pixel positions are still those last painted; after snapping, the old place
  // would no longer be known.
  Erase(dc);
  SnapToFrames();
  m_startPixel = m_startFrame * m_scale;
  m_endPixel = m_endFrame * m_scale;
  RECT rect;
  if (GetVisibleRect(rect)) Render(dc);
  m_bDragging = FALSE;
}

void CRangeSegment::SnapToFrames() {
  if (m_scale <= 0) return;
  m_startFrame = static_cast<int>(m_startPixel / m_scale);
  m_endFrame = static_cast<int>(m_endPixel / m_scale);
  // Truncation can put both ends on one frame: at scale 4, pixels 9 and 11 both become frame 2.
  // The end then moves to 3, or, if the media has only 3 frames, the start moves back to 1.
  if (m_startFrame >= m_endFrame) {
    if (m_endFrame + 1 < m_frameCount)
      m_endFrame += 1;
    else
      m_startFrame -= 1;
  }
}

void CRangeSegment::ShowMoved(HDC dc, const RECT& oldRect, BOOL wasVisible) {
  RECT now;
  GetVisibleRect(now);
  if (wasVisible) {
    // The strips of the old place that the new one leaves bare.
    if (oldRect.left < now.left)
      Restore(dc, RECT{oldRect.left, oldRect.top, std::min(now.left, oldRect.right), oldRect.bottom});
    // Moving from 30..70 to 20..60 leaves 60 to 70 bare. The max keeps the strip within the old
    // place when the segment jumps clear of it.
    if (oldRect.right > now.right)
      Restore(dc, RECT{std::max(now.right, oldRect.left), oldRect.top, oldRect.right, oldRect.bottom});
  }
  Render(dc);
}

void CRangeSegment::Render(HDC dc) {
  RECT rect;
  if (!dc || !GetVisibleRect(rect)) return;
  MakeBitmaps(dc);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;
  // The buffer matches the visible size exactly, so it is made anew whenever clipping, dragging or
  // zooming changes that size.
  if (!m_backBuffer || width != m_backWidth || height != m_backHeight) {
    if (m_backBuffer) {
      ::SelectObject(m_backBuffer, m_oldBackBitmap);
      ::DeleteDC(m_backBuffer);
      ::DeleteObject(m_backBitmap);
    }
    m_backBuffer = ::CreateCompatibleDC(dc);
    m_backBitmap = ::CreateCompatibleBitmap(dc, width, height);
    m_oldBackBitmap = static_cast<HBITMAP>(::SelectObject(m_backBuffer, m_backBitmap));
    m_backWidth = width;
    m_backHeight = height;
  }
  // The pattern stays fixed to the segment's true start when its left part is scrolled out.
  int phase = static_cast<int>(m_firstVisible * m_scale - m_startPixel);
  // With 37 pixels scrolled out the phase is 7, so the first tile is copied from column 7, 8
  // pixels wide, and the following ones start at column 0.
  phase = phase > 0 ? phase % kTile : 0;
  HDC tile = m_pictureDC[m_bSelected ? kBodySelected : kBody];
  const int rows = std::min(height, kTile);
  for (int x = 0; x < width;) {
    const int from = x == 0 ? phase : 0;
    const int w = std::min(kTile - from, width - x);
    ::BitBlt(m_backBuffer, x, 0, w, rows, tile, from, 0, SRCCOPY);
    x += w;
  }
  // A clipped side gets no cap, which shows that the segment continues beyond the channel.
  if (m_bLeftEdgeVisible)
    ::BitBlt(m_backBuffer, 0, 0, 2, rows, m_pictureDC[m_bSelected ? kLeftCapSelected : kLeftCap], 0, 0, SRCCOPY);
  if (m_bRightEdgeVisible)
    ::BitBlt(m_backBuffer, width - 2, 0, 2, rows, m_pictureDC[m_bSelected ? kRightCapSelected : kRightCap], 0, 0,
             SRCCOPY);
  BlitAroundThumb(dc, rect, m_backBuffer, true, false);
}

// Puts the channel background back and asks the slider to redraw the strip, since other segments
// may lie under it.
void CRangeSegment::Restore(HDC dc, const RECT& part) { BlitAroundThumb(dc, part, m_channelBackground, false, true); }

// ---------------------------------------------------------------- list

CRangeSegment* CRangeList::NewSegment(LONGLONG start, LONGLONG end) {
  auto* segment = new CRangeSegment(static_cast<int>(start), static_cast<int>(end));
  segment->m_frameCount = static_cast<int>(m_frameCount);
  segment->m_channel = m_channel;
  segment->m_channelBackground = m_channelBackground;
  Add(segment);
  return segment;
}

void CRangeList::CompletePair() {
  CRangeSegment* segment = NewSegment(m_pendingStart, m_pendingEnd);
  // Sent before the marks are cleared, so the receiver runs while m_bPending is still TRUE.
  if (m_notifyWindow) ::SendMessage(m_notifyWindow, WM_RANGES_CHANGED, reinterpret_cast<WPARAM>(segment), 0);
  m_pendingStart = m_pendingEnd = -1;
  m_bPending = FALSE;
}

int CRangeList::InsertStartPoint(LONGLONG frame) {
  // A mark of -1 means not set, and the two may come in either order. With an end at 40, a start
  // at 50 is refused and a start at 10 completes the pair; a start at 40 is stored but stays
  // pending, so no empty segment arises.
  if (m_pendingEnd != -1 && frame > m_pendingEnd) {
    AfxMessageBox("Cannot insert start point after end point.", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  m_pendingStart = frame;
  m_bPending = TRUE;
  if (m_pendingEnd != -1 && frame < m_pendingEnd) CompletePair();
  return 1;
}

int CRangeList::InsertEndPoint(LONGLONG frame) {
  if (m_pendingStart != -1 && frame < m_pendingStart) {
    AfxMessageBox("Cannot insert end point before start point.", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  m_pendingEnd = frame;
  m_bPending = TRUE;
  if (m_pendingStart != -1 && m_pendingStart < frame) CompletePair();
  return 1;
}

void CRangeList::RemoveInterval(LONGLONG a, LONGLONG b) {
  // Clears the marks of an earlier call, whose pieces have to be open to cutting now.
  for (int i = 0; i < GetCount(); ++i) GetAt(i)->m_bNew = FALSE;
  int i = 0;
  while (i < GetCount()) {
    CRangeSegment* segment = GetAt(i);
    // Pieces made in this call are passed over. Cutting 20..30 out of 10..50 leaves 10..20 and
    // 30..50, which still touch the interval; without the mark they would match again and be
    // replaced by equal pieces endlessly.
    if (segment->m_bNew) {
      ++i;
      continue;
    }
    const LONGLONG s = segment->m_startFrame, e = segment->m_endFrame;
    LONGLONG pieces[2][2];
    int count = 0;
    if (s >= a && e <= b) {
      count = 0;
    } else if (s < a && e > b) {
      pieces[0][0] = s, pieces[0][1] = a;
      pieces[1][0] = b, pieces[1][1] = e;
      count = 2;
    } else if (s >= a && s <= b && e > b) {
      pieces[0][0] = b, pieces[0][1] = e;
      count = 1;
    } else if (s < a && e >= a && e <= b) {
      pieces[0][0] = s, pieces[0][1] = a;
      count = 1;
    } else {
      ++i;
      continue;
    }
    // Sent while the segment is still in the list, so the receiver can look at it. This also
    // happens for a segment that only touches the interval and is replaced by an equal one.
    if (m_notifyWindow) ::SendMessage(m_notifyWindow, WM_RANGE_REMOVED, reinterpret_cast<WPARAM>(segment), 0);
    // i stays where it is, because the next segment has moved into this place.
    RemoveAt(i);
    for (int k = 0; k < count; ++k) NewSegment(pieces[k][0], pieces[k][1])->m_bNew = TRUE;
  }
  if (m_notifyWindow) ::SendMessage(m_notifyWindow, WM_RANGES_CHANGED, 0, 0);
}

void CRangeList::SetGeometry(HDC channelBackground, const RECT& channel) {
  // Kept here for segments made later, and passed on below to those that exist. The segments only
  // borrow the background DC; FreeDrawing leaves it alone.
  m_channelBackground = channelBackground;
  m_channel = channel;
  for (int i = 0; i < GetCount(); ++i) {
    GetAt(i)->m_channelBackground = channelBackground;
    GetAt(i)->m_channel = channel;
  }
}

// With several segments selected the first one counts; -1 means none is.
int CRangeList::GetSelectedIndex() {
  for (int i = 0; i < GetCount(); ++i)
    if (GetAt(i)->m_bSelected) return i;
  return -1;
}

/*
 * Paints a trackbar through custom draw and turns mouse input into drags of its thumb or of the
 * range segments in its channel. DrawChannel captures the empty channel once and lays segments and
 * captions over it, DrawThumb adds the thumb, and SaveClient keeps a copy of the window from which
 * RestoreChannel repaints later. OnSetCursor does the hit testing and leaves its result in
 * m_nDragState and m_nActiveSegment, so it has to run before the button handlers that act on them.
 * While something is dragged, drawing goes straight to the window, and the thumb asks the slider
 * by WM_THUMB_BLIT to repaint what it uncovers.
 */
#include "timeline_slider.h"

#include "context_menu.h"
#include "ranges_messages.h"

#include <algorithm>
#include <cstdio>

namespace {

// The right and bottom edges count as inside, unlike with PtInRect, so a point at x == r.right is
// a hit.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

// A window device context for drawing outside the custom-draw notification,
// released when it goes.
class CWindowDevice {
public:
  // GetDC on a null window would return the device context of the whole screen, so a null window
  // gives a null Dc() instead; callers test for it.
  explicit CWindowDevice(HWND window) : m_window(window), m_dc(window ? ::GetDC(window) : nullptr) {}
  ~CWindowDevice() {
    if (m_dc) ::ReleaseDC(m_window, m_dc);
  }
  // A copy would release the same device context a second time.
  CWindowDevice(const CWindowDevice&) = delete;
  CWindowDevice& operator=(const CWindowDevice&) = delete;
  HDC Dc() const { return m_dc; }

private:
  HWND m_window;
  HDC m_dc;
};

// Source and target use the same coordinates, so the source canvas must be laid out like the
// client area. Empty or inverted rectangles copy nothing.
void CopyRect(HDC to, HDC from, const RECT& r) {
  if (!to || !from || r.right <= r.left || r.bottom <= r.top) return;
  ::BitBlt(to, r.left, r.top, r.right - r.left, r.bottom - r.top, from, r.left, r.top, SRCCOPY);
}

}  // namespace

// ---------------------------------------------------------------- CSliderThumb

void CSliderThumb::DrawImage(HDC dc) {
  // There is nothing to draw until MoveTo has captured the image and placed the thumb.
  if (!m_image.IsValid() || !m_bPlaced) return;
  ::BitBlt(dc, m_thumbRect.left, m_thumbRect.top, m_image.Width(), m_image.Height(), m_image.Dc(), 0, 0, SRCCOPY);
}

// Restores in two steps: the top and bottom two pixel rows come from the channel background here,
// the rows between from the slider's OnThumbBlit, which trims the same two rows. The strips are as
// wide as the thumb even when part is narrower; where they run under the new place, Drag covers
// them by drawing the image afterwards.
void CSliderThumb::Blit(HDC dc, const RECT& part) {
  const int width = m_thumbRect.right - m_thumbRect.left;
  if (m_hChannelBackground) {
    ::BitBlt(dc, part.left, m_thumbRect.top, width, 2, m_hChannelBackground, part.left, m_thumbRect.top, SRCCOPY);
    ::BitBlt(dc, part.left, m_thumbRect.bottom - 2, width, 2, m_hChannelBackground, part.left, m_thumbRect.bottom - 2,
             SRCCOPY);
  }
  RECT restored{part.left, m_thumbRect.top, part.right, m_thumbRect.bottom};
  HDC device = dc;
  // The message carries the addresses of two locals, which works because SendMessage returns only
  // after the slider has handled it. Posting it would leave them dangling.
  if (m_hSlider)
    ::SendMessage(m_hSlider, WM_THUMB_BLIT, reinterpret_cast<WPARAM>(&restored), reinterpret_cast<LPARAM>(&device));
}

void CSliderThumb::RestoreUnder(HDC dc) {
  if (m_bPlaced) Blit(dc, m_thumbRect);
}

void CSliderThumb::MoveTo(HDC dc, const RECT& rect, HBRUSH brush) {
  // Has to come before m_thumbRect changes, since the old rectangle tells what to restore.
  RestoreUnder(dc);
  m_thumbRect = rect;
  m_nImageWidth = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (!m_image.IsValid() || m_image.Width() != m_nImageWidth || m_image.Height() != height) {
    // The first time the thumb is drawn, and captured to be blitted afterwards.
    RECT face = rect;
    ::FillRect(dc, &face, brush);
    ::DrawEdge(dc, &face, EDGE_RAISED, BF_RECT | BF_ADJUST);
    // Copied from rect and not from face, because DrawEdge with BF_ADJUST has shrunk face to the
    // inside of the border. A new thumb size brings the code back here for a fresh capture.
    if (m_image.Create(dc, m_nImageWidth, height))
      ::BitBlt(m_image.Dc(), 0, 0, m_nImageWidth, height, dc, rect.left, rect.top, SRCCOPY);
    m_bPlaced = TRUE;
    return;
  }
  m_bPlaced = TRUE;
  DrawImage(dc);
}

// Drag measures each move from this anchor and start rectangle, not from the last position, so
// clamping at an end of the channel leaves no lasting offset between cursor and thumb.
void CSliderThumb::BeginThumbDrag(int x, int y) {
  m_dragAnchor = POINT{x, y};
  m_dragStartRect = m_thumbRect;
  m_bThumbDragging = TRUE;
}

void CSliderThumb::Drag(int x, int y, HDC dc) {
  (void)y;
  const int width = m_dragStartRect.right - m_dragStartRect.left;
  const int dx = x - m_dragAnchor.x;
  int left = std::max<int>(m_dragStartRect.left + dx, m_channelRect.left);
  // Keeps the thumb inside the channel. With a channel ending at 200 and a thumb starting at 100
  // to 110, a move of 195 would end at 305, so left becomes 200 - 10 = 190.
  if (m_dragStartRect.right + dx >= m_channelRect.right) left = m_channelRect.right - width;
  const RECT old = m_thumbRect;
  RECT now = old;
  now.left = left;
  now.right = left + width;
  // Only what the thumb uncovers is restored, which avoids flicker: going from 100..110 to
  // 104..114 restores 100..104. Without any overlap the whole old place is restored.
  if (now.right <= old.left || now.left >= old.right) {
    Blit(dc, old);
  } else if (now.left < old.left) {
    Blit(dc, RECT{now.right, old.top, old.right, old.bottom});
  } else if (now.left > old.left) {
    Blit(dc, RECT{old.left, old.top, now.left, old.bottom});
  }
  // Set after the Blit calls, which take their size from the old rectangle, and before DrawImage,
  // which draws at the new one.
  m_thumbRect = now;
  DrawImage(dc);
}

// ---------------------------------------------------------------- CTimelineSlider

BEGIN_MESSAGE_MAP(CTimelineSlider, CSliderCtrl)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
  ON_WM_ERASEBKGND()
  ON_WM_SETCURSOR()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_RBUTTONDOWN()
  ON_MESSAGE(WM_THUMB_BLIT, OnThumbBlit)
  ON_MESSAGE(WM_SEGMENT_REDRAW, OnSegmentRedraw)
  ON_MESSAGE(WM_RANGES_CHANGED, OnRangesChanged)
  ON_MESSAGE(WM_RANGE_REMOVED, OnRangeRemoved)
END_MESSAGE_MAP()

CTimelineSlider::CTimelineSlider() {
  m_captionBrush.CreateSolidBrush(::GetSysColor(COLOR_SCROLLBAR));
  m_channelBrush.CreateSolidBrush(RGB(255, 255, 255));
  m_captionFont.CreateFont(14, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Microsoft Sans Serif");
}

CTimelineSlider::~CTimelineSlider() = default;

// Rounds down to whole frames: at a duration of 400000, a time of 20000000 is frame 50. An unknown
// duration gives frame 0.
LONGLONG CTimelineSlider::TimeToFrame(LONGLONG time) const {
  return m_tFrameDuration > 0 ? time / m_tFrameDuration : 0;
}

RECT CTimelineSlider::ChannelRect() const {
  RECT rect{};
  if (GetSafeHwnd()) ::SendMessage(GetSafeHwnd(), TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&rect));
  return rect;
}

RECT CTimelineSlider::TrackbarThumbRect() const {
  RECT rect{};
  if (GetSafeHwnd()) ::SendMessage(GetSafeHwnd(), TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rect));
  return rect;
}

// Pixels per frame. With the channel's right edge at 319 and a maximum of 100 this is (319 - 19) /
// 100 = 3.0.
double CTimelineSlider::GetScale() const {
  const int maximum = GetRangeMax();
  // An empty range has no frames to spread: one pixel a frame rather than a division by zero.
  if (maximum <= 0) return 1.0;
  return static_cast<double>(ChannelRect().right - 19) / static_cast<double>(maximum);
}

// Turns the centre of the drawn thumb into a frame within the window. At a scale of 3.0 a thumb
// from 158 to 168 gives (158 + 5 - 13) / 3 = 50. A channel too narrow for a positive scale gives
// 0.
int CTimelineSlider::GetThumbFrameOffset() const {
  const RECT& t = m_thumb.m_thumbRect;
  const double scale = GetScale();
  if (scale <= 0) return 0;
  return static_cast<int>((t.left + (t.right - t.left) / 2 - 13) / scale);
}

// The trackbar counts from the start of the window, so the window's first frame is added to get a
// frame of the whole source.
LONGLONG CTimelineSlider::GetPositionFrame() const { return GetPos() + TimeToFrame(m_tWindowStart); }

void CTimelineSlider::SetTicFrequency(int frequency) {
  // While the guard is set, OnCustomDraw suppresses the default drawing of the tics for any
  // repaint that SetTicFreq causes.
  m_bTicsGuard = TRUE;
  SetTicFreq(frequency);
  m_bTicsGuard = FALSE;
}

void CTimelineSlider::SetRangeFromLength(LONGLONG interval) {
  if (m_tFrameDuration <= 0) return;  // nothing is known of the media yet
  const LONGLONG frames = interval / m_tFrameDuration;
  // When the interval is the whole length, one tic per interval would leave the scale bare, so it
  // is split in 15: 15000 frames give a tic every 1000.
  SetTicFrequency(static_cast<int>(interval == m_tLength ? frames / 15 : frames));
  // The range comes from m_tSpan and not from the interval, so m_tSpan must be set before this
  // call. At an interval of one frame the last position is the last frame itself: a span of 15
  // frames gives 0 to 14.
  LONGLONG maximum = m_tSpan / m_tFrameDuration;
  if (interval == m_tFrameDuration) maximum -= 1;
  SetRange(0, static_cast<int>(maximum), TRUE);
}

void CTimelineSlider::SetWindowStart(LONGLONG time) {
  m_tWindowStart = time;
  CWindowDevice device(GetSafeHwnd());
  if (device.Dc()) Redraw(device.Dc());
}

void CTimelineSlider::SetPosition(LONGLONG position, LONGLONG windowStart, BOOL moveThumb) {
  // On the last page a thumb move keeps the present window, and the position below is then counted
  // from that kept start. With a start of 40 s, a position of 42 s and 40 ms frames, the thumb
  // goes to 50.
  if (windowStart != m_tWindowStart && !(m_bLastPage && moveThumb)) SetWindowStart(windowStart);
  if (moveThumb && m_tFrameDuration > 0) SetPos(static_cast<int>((position - m_tWindowStart) / m_tFrameDuration));
}

std::string CTimelineSlider::LeftCaption() const {
  if (m_bShowTime) return FormatTime(static_cast<double>(m_tWindowStart) * 1e-7, FALSE);
  char text[32];
  std::snprintf(text, sizeof text, "%d fps", FirstVisibleFrame());
  return text;
}

std::string CTimelineSlider::RightCaption() const {
  const LONGLONG end = m_tWindowStart + m_tSpan;
  if (m_bShowTime) return FormatTime(static_cast<double>(end) * 1e-7, FALSE);
  LONGLONG frame = TimeToFrame(end);
  // The end of the span is the first frame after it. For a span of exactly 15 frames the last
  // frame inside is printed instead: from frame 0 that is 14, not 15.
  if (m_tSpan == 15 * m_tFrameDuration) frame -= 1;
  char text[32];
  std::snprintf(text, sizeof text, "%d fps", static_cast<int>(frame));
  return text;
}

void CTimelineSlider::DrawCaptions(HDC dc) {
  RECT client{};
  GetClientRect(&client);
  const int top = client.bottom - 16;
  // The device context may belong to the trackbar's own painting, so font and both colours are put
  // back at the end.
  HGDIOBJ oldFont = ::SelectObject(dc, m_captionFont.GetSafeHandle());
  const COLORREF oldText = ::SetTextColor(dc, RGB(0, 0, 0));
  const COLORREF oldBack = ::SetBkColor(dc, ::GetSysColor(COLOR_SCROLLBAR));
  // Reaches to the right edge of the window, so this fill also wipes the old right caption; the
  // right one must therefore be drawn second.
  RECT left{10, top, client.right, client.bottom};
  ::FillRect(dc, &left, static_cast<HBRUSH>(m_captionBrush.GetSafeHandle()));
  std::string text = LeftCaption();
  ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &left, DT_SINGLELINE | DT_LEFT);
  text = RightCaption();
  if (m_bShowTime) {
    RECT right{client.right - 60, top, client.right, client.bottom};
    ::FillRect(dc, &right, static_cast<HBRUSH>(m_captionBrush.GetSafeHandle()));
    ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &right, DT_SINGLELINE | DT_LEFT);
  } else {
    RECT right{client.right - 260, top, client.right, client.bottom};
    ::FillRect(dc, &right, static_cast<HBRUSH>(m_captionBrush.GetSafeHandle()));
    ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &right, DT_SINGLELINE | DT_RIGHT);
  }
  ::SetBkColor(dc, oldBack);
  ::SetTextColor(dc, oldText);
  ::SelectObject(dc, oldFont);
}

void CTimelineSlider::DrawSegments(HDC dc) {
  if (!m_pRangeList) return;
  const double scale = GetScale();
  const int first = FirstVisibleFrame();
  const int last = LastVisibleFrame();
  // All segments are erased before the first is drawn. Erasing and drawing them one by one would
  // let a later erase wipe an overlapping neighbour.
  for (int i = 0; i < m_pRangeList->GetCount(); ++i) m_pRangeList->GetAt(i)->Erase(dc);
  CRangeSegment* selected = nullptr;
  for (int i = 0; i < m_pRangeList->GetCount(); ++i) {
    CRangeSegment* segment = m_pRangeList->GetAt(i);
    segment->m_sliderWindow = GetSafeHwnd();
    // Only the first selected segment is held back for the end; a further selected one would be
    // drawn in list order.
    if (segment->m_bSelected && !selected) {
      selected = segment;
      continue;
    }
    segment->Draw(dc, scale, first, last);
  }
  // The selected segment lies on top of the others.
  if (selected) selected->Draw(dc, scale, first, last);
}

// The copy is taken last because SaveClient reads the window itself, so dc should be the window's
// own for the new drawing to be in it.
void CTimelineSlider::Redraw(HDC dc) {
  DrawSegments(dc);
  DrawCaptions(dc);
  SaveClient();
}

void CTimelineSlider::SaveClient() {
  RECT client{};
  GetClientRect(&client);
  CWindowDevice device(GetSafeHwnd());
  if (!device.Dc() || client.right <= 0 || client.bottom <= 0) return;
  // The canvas is made anew when the client size has changed. If that fails, no copy is taken.
  if (!m_clientCopy.IsValid() || m_clientCopy.Width() != client.right || m_clientCopy.Height() != client.bottom)
    if (!m_clientCopy.Create(device.Dc(), client.right, client.bottom)) return;
  ::BitBlt(m_clientCopy.Dc(), 0, 0, client.right, client.bottom, device.Dc(), 0, 0, SRCCOPY);
}

void CTimelineSlider::RestoreChannel(HDC dc) {
  if (!m_clientCopy.IsValid()) return;
  const RECT channel = ChannelRect();
  // Covers the channel with a small margin above and below, leaving the captions to the caller.
  // The thumb is then drawn again at its present place.
  CopyRect(dc, m_clientCopy.Dc(), RECT{channel.left, channel.top - 2, channel.right, channel.bottom + 5});
  m_thumb.DrawImage(dc);
}

void CTimelineSlider::DrawChannel(HDC dc, const RECT& item) {
  const RECT channel = ChannelRect();
  // Runs until a background has been captured; later paints just copy it back. The capture comes
  // before DrawSegments, so the background shows the channel empty and can erase segments and
  // thumb.
  if (!m_channelBackground.IsValid()) {
    RECT face = item;
    // The channel is widened across its length: sideways when it is vertical, up and down when it
    // is horizontal.
    if (face.bottom - face.top > face.right - face.left) {
      face.left -= 1;
      face.right += 1;
    } else {
      face.top -= 2;
      face.bottom += 2;
    }
    ::FillRect(dc, &face, static_cast<HBRUSH>(m_channelBrush.GetSafeHandle()));
    ::DrawEdge(dc, &face, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    RECT client{};
    GetClientRect(&client);
    if (m_channelBackground.Create(dc, client.right, client.bottom))
      ::BitBlt(m_channelBackground.Dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // The segments get the channel's geometry here only as the background is built, and only if a
    // list is attached by then.
    if (m_pRangeList) m_pRangeList->SetGeometry(m_channelBackground.Dc(), channel);
  } else {
    CopyRect(dc, m_channelBackground.Dc(), RECT{channel.left, channel.top - 2, channel.right, channel.bottom + 2});
  }
  DrawSegments(dc);
  DrawCaptions(dc);
}

void CTimelineSlider::DrawThumb(HDC dc, const RECT& item) {
  // Refreshed on each thumb paint, also during a drag, because Blit, Drag and the messages to the
  // slider rely on these values.
  m_thumb.m_channelRect = ChannelRect();
  m_thumb.m_hChannelBackground = m_channelBackground.Dc();
  m_thumb.m_thumbScale = GetScale();
  m_thumb.m_hSlider = GetSafeHwnd();
  // During a drag the thumb follows the mouse and not the trackbar's position, so the rectangle
  // the trackbar offers is ignored until EndThumbDrag.
  if (m_nDragState == kThumbDrag) return;
  m_thumb.MoveTo(dc, item, static_cast<HBRUSH>(m_captionBrush.GetSafeHandle()));
  m_thumb.m_bThumbDragging = FALSE;
  SaveClient();
}

void CTimelineSlider::OnCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
  *result = CDRF_DODEFAULT;
  bool common = true;
  // Without this answer the trackbar would not send the notifications for tics, thumb and channel
  // that the branches below handle.
  if (draw->dwDrawStage == CDDS_PREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW;
  } else if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
    switch (draw->dwItemSpec) {
      case TBCD_TICS:
        *result = m_bTicsGuard ? CDRF_SKIPDEFAULT : CDRF_DODEFAULT;
        common = false;
        break;
      case TBCD_THUMB:
        DrawThumb(draw->hdc, draw->rc);
        *result = CDRF_SKIPDEFAULT;
        common = false;
        break;
      case TBCD_CHANNEL:
        DrawChannel(draw->hdc, draw->rc);
        *result = CDRF_SKIPDEFAULT;
        common = false;
        break;
      default:
        break;
    }
  }
  // Reached by the stages and items not handled above, the prepaint stage among them. During a
  // drag or an open menu the saved copy is left alone, so that it cannot paint over what is being
  // moved.
  if (common && m_nDragState == kIdle) {
    RestoreChannel(draw->hdc);
    DrawCaptions(draw->hdc);
  }
}

// Claims the background as erased, which spares the flicker of a fill before the custom draw
// paints over it.
BOOL CTimelineSlider::OnEraseBkgnd(CDC*) { return TRUE; }

// The index is checked on each use because the list can shrink after it was stored.
CRangeSegment* CTimelineSlider::ActiveSegment() const {
  if (!m_pRangeList || m_nActiveSegment < 0 || m_nActiveSegment >= m_pRangeList->GetCount()) return nullptr;
  return m_pRangeList->GetAt(m_nActiveSegment);
}

BOOL CTimelineSlider::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
  // A state already set is kept, so the cursor does not change and no other segment is picked when
  // a drag passes over one.
  if (m_nDragState == kThumbDrag || m_nDragState == kSegmentBody) {
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return TRUE;
  }
  if (m_nDragState == kSegmentLeft || m_nDragState == kSegmentRight) {
    ::SetCursor(::LoadCursor(nullptr, IDC_SIZEWE));
    return TRUE;
  }
  POINT point{};
  ::GetCursorPos(&point);
  ::ScreenToClient(GetSafeHwnd(), &point);
  // The thumb is tested before the segments, as it is drawn over them.
  if (Contains(m_thumb.m_thumbRect, point)) {
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return TRUE;
  }
  if (m_nDragState == kMenuOpen || !m_pRangeList) return CSliderCtrl::OnSetCursor(window, hitTest, message);
  for (int i = 0; i < m_pRangeList->GetCount(); ++i) {
    CRangeSegment* segment = m_pRangeList->GetAt(i);
    // Edges come before the body, so that a grip near an end resizes the segment instead of moving
    // it. Among segments that overlap without nesting, the first in the list wins.
    if (segment->HitLeftEdge(point)) {
      m_nActiveSegment = i;
      m_nDragState = kSegmentLeft;
      ::SetCursor(::LoadCursor(nullptr, IDC_SIZEWE));
      return TRUE;
    }
    if (segment->HitRightEdge(point)) {
      m_nActiveSegment = i;
      m_nDragState = kSegmentRight;
      ::SetCursor(::LoadCursor(nullptr, IDC_SIZEWE));
      return TRUE;
    }
    if (segment->HitBody(point)) {
      // A segment nested inside this one and under the cursor wins on its turn.
      bool inner = false;
      // With one segment over 10..90, another inside it over 30..50 and the cursor at 40, the
      // outer one is passed over and the inner one is taken when the outer loop reaches it.
      for (int j = 0; j < m_pRangeList->GetCount() && !inner; ++j) {
        CRangeSegment* other = m_pRangeList->GetAt(j);
        inner = other != segment && other->IsInside(*segment) && other->HitBody(point);
      }
      if (inner) continue;
      m_nActiveSegment = i;
      m_nDragState = kSegmentBody;
      ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
      return TRUE;
    }
  }
  return CSliderCtrl::OnSetCursor(window, hitTest, message);
}

// Reports a frame of the whole source: a window starting at frame 1000 and a thumb at offset 50
// send 1050.
void CTimelineSlider::SendPosition() {
  ::SendMessage(::GetParent(GetSafeHwnd()), WM_SLIDER_POSITION,
                static_cast<WPARAM>(TimeToFrame(m_tWindowStart) + GetThumbFrameOffset()), 0);
}

void CTimelineSlider::ApplySelection() {
  if (!m_pRangeList) return;
  const int selected = m_pRangeList->GetSelectedIndex();
  // Nothing changes when the segment is already selected. Otherwise the old one is deselected
  // first, and an index outside the list leaves none selected.
  if (m_nActiveSegment == selected) return;
  CWindowDevice device(GetSafeHwnd());
  if (selected >= 0) m_pRangeList->GetAt(selected)->Select(FALSE, device.Dc());
  if (CRangeSegment* active = ActiveSegment()) active->Select(TRUE, device.Dc());
  SaveClient();
}

void CTimelineSlider::OnLButtonDown(UINT, CPoint point) {
  m_bMouseDown = TRUE;
  // A press on the thumb returns early and leaves the selection as it is. The base class is not
  // called on either path, so the trackbar starts no tracking of its own.
  if (Contains(TrackbarThumbRect(), point)) {
    m_nDragState = kThumbDrag;
    m_thumb.BeginThumbDrag(point.x, point.y);
    SendPosition();
    return;
  }
  // Relies on the order of DragState, where the three segment states are neighbours. The state was
  // set by OnSetCursor while the cursor was over the segment.
  if (m_nDragState >= kSegmentBody && m_nDragState <= kSegmentRight)
    if (CRangeSegment* active = ActiveSegment()) active->BeginDrag(point.x, point.y);
  ApplySelection();
}

// Moves only the drawn thumb and tells the parent; the trackbar's own position stays unchanged
// until EndThumbDrag.
void CTimelineSlider::DragThumb(int x, int y) {
  CWindowDevice device(GetSafeHwnd());
  if (device.Dc()) m_thumb.Drag(x, y, device.Dc());
  SendPosition();
}

// Stores the dragged place as a whole frame, then draws the thumb where the trackbar puts that
// frame, so it snaps into line. The callers reset m_nDragState only afterwards, which keeps
// DrawThumb from moving the thumb in between. The parent is told last, when position and picture
// agree.
void CTimelineSlider::EndThumbDrag() {
  ::SendMessage(GetSafeHwnd(), TBM_SETPOS, TRUE, GetThumbFrameOffset());
  {
    CWindowDevice device(GetSafeHwnd());
    if (device.Dc()) m_thumb.MoveTo(device.Dc(), TrackbarThumbRect(), static_cast<HBRUSH>(m_captionBrush.GetSafeHandle()));
  }
  m_thumb.m_bThumbDragging = FALSE;
  SaveClient();
  ::SendMessage(::GetParent(GetSafeHwnd()), WM_SLIDER_DRAG_END, 0, 0);
}

void CTimelineSlider::OnMouseMove(UINT flags, CPoint point) {
  if (flags == MK_LBUTTON) {
    if (m_nDragState == kThumbDrag) {
      DragThumb(point.x, point.y);
      return;
    }
    CRangeSegment* active = ActiveSegment();
    if (!active || m_nDragState < kSegmentBody || m_nDragState > kSegmentRight) return;
    int moved = 0;
    {
      CWindowDevice device(GetSafeHwnd());
      if (m_nDragState == kSegmentBody)
        moved = active->DragMove(device.Dc(), point.x, point.y);
      else if (m_nDragState == kSegmentLeft)
        moved = active->DragLeftEdge(device.Dc(), point.x, point.y);
      else
        moved = active->DragRightEdge(device.Dc(), point.x, point.y);
    }
    // An edge drag that reports no movement ends here, while a body drag goes on and can move
    // again with the next message.
    if (moved)
      SaveClient();
    else if (m_nDragState != kSegmentBody)
      m_nDragState = kIdle;
    return;
  }
  // The button came up outside the control: the thumb drag ends here.
  if (m_nDragState == kThumbDrag) EndThumbDrag();
  // Without a button down the hover state is dropped, so the next OnSetCursor tests the segments
  // afresh.
  m_nDragState = kIdle;
}

void CTimelineSlider::OnLButtonUp(UINT, CPoint) {
  if (m_nDragState == kThumbDrag) {
    EndThumbDrag();
  } else if (m_nDragState >= kSegmentBody && m_nDragState <= kSegmentRight) {
    if (CRangeSegment* active = ActiveSegment()) {
      CWindowDevice device(GetSafeHwnd());
      active->EndDrag(device.Dc());
    }
    SaveClient();
  }
  m_nDragState = kIdle;
  m_bMouseDown = FALSE;
}

void CTimelineSlider::OnRButtonDown(UINT, CPoint) {
  // A running thumb drag is finished before the menu opens; otherwise the segment under the cursor
  // becomes the selected one first.
  if (m_nDragState == kThumbDrag)
    EndThumbDrag();
  else
    ApplySelection();
  // Holds while the menu call runs, and keeps OnSetCursor from picking another segment and
  // OnCustomDraw from restoring the saved copy.
  m_nDragState = kMenuOpen;
  ShowContextMenu(this, 0, {});
  m_nDragState = kIdle;
}

LRESULT CTimelineSlider::OnThumbBlit(WPARAM wParam, LPARAM lParam) {
  if (!wParam || !lParam) return 0;
  const RECT part = *reinterpret_cast<const RECT*>(wParam);
  const HDC dc = *reinterpret_cast<const HDC*>(lParam);
  // The two rows left out at top and bottom are those that CSliderThumb::Blit has copied itself.
  // The background goes first, then the segments over it, with the active one last so that it
  // stays on top.
  CopyRect(dc, m_channelBackground.Dc(), RECT{part.left, part.top + 2, part.right, part.bottom - 2});
  if (!m_pRangeList) return 0;
  CRangeSegment* active = ActiveSegment();
  for (int i = 0; i < m_pRangeList->GetCount(); ++i)
    if (m_pRangeList->GetAt(i) != active) m_pRangeList->GetAt(i)->RedrawSpan(dc, part);
  if (active) active->RedrawSpan(dc, part);
  return 0;
}

LRESULT CTimelineSlider::OnSegmentRedraw(WPARAM wParam, LPARAM lParam) {
  if (!lParam || !m_pRangeList) return 0;
  const auto* request = reinterpret_cast<const tag_RedrawRequest*>(lParam);
  if (!request->pDC) return 0;
  // The sender is only compared, never read. It is left out because it asks the others to repaint
  // the area it names.
  auto* sender = reinterpret_cast<CRangeSegment*>(wParam);
  for (int i = 0; i < m_pRangeList->GetCount(); ++i)
    if (m_pRangeList->GetAt(i) != sender) m_pRangeList->GetAt(i)->RedrawSpan(*request->pDC, request->rect);
  return 0;
}

LRESULT CTimelineSlider::OnRangesChanged(WPARAM, LPARAM) {
  CWindowDevice device(GetSafeHwnd());
  if (device.Dc()) Redraw(device.Dc());
  return 0;
}

// Erase is called through the pointer in wParam, so the segment must stay alive until this handler
// returns.
LRESULT CTimelineSlider::OnRangeRemoved(WPARAM wParam, LPARAM) {
  if (!wParam) return 0;
  CWindowDevice device(GetSafeHwnd());
  if (device.Dc()) reinterpret_cast<CRangeSegment*>(wParam)->Erase(device.Dc());
  return 0;
}

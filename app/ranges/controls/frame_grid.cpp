/*
 * Lays out and paints a page of video frames in a fixed pool of cells that also serves as an image
 * cache. LayoutPage gives each time slot a cell, if possible one that already holds the frame of
 * that time; PutFrame later stores a grabbed frame, and Paint draws the result. A cell's slot time
 * says what it should show and its image time says what its pixels are, and Draw shows the image
 * only when the two agree. Selecting a cell redraws it and then either sends its time to the
 * notify window or queues it.
 */
#include "frame_grid.h"

#include "ranges_messages.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace {

LONGLONG Distance(LONGLONG a, LONGLONG b) { return a > b ? a - b : b - a; }

}  // namespace

// ---------------------------------------------------------------- CFrameCell

CFrameCell::CFrameCell(UINT position) : m_nPosition(position) {
  m_blackBrush.CreateSolidBrush(RGB(0, 0, 0));
  m_whiteBrush.CreateSolidBrush(RGB(255, 255, 255));
  m_highlightBrush.CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  m_greyBrush.CreateSolidBrush(RGB(192, 192, 192));
}

CFrameCell::~CFrameCell() = default;

// The right and bottom edges are excluded, so a point on the border between two cells hits only
// one of them.
BOOL CFrameCell::HitTest(POINT point) const {
  return point.x >= m_rect.left && point.x < m_rect.right && point.y >= m_rect.top && point.y < m_rect.bottom;
}

// Turns a mark into x positions inside the cell. start and end are offsets out of span: 25 to 50
// of 100 covers the second quarter of the width. An end of -1 reaches to that edge of the cell,
// and with a span of 0 or less any other offset falls on the left edge.
void CFrameCell::MarkBand(LONGLONG start, LONGLONG end, LONGLONG span, int& x1, int& x2) const {
  const double scale = span > 0 ? static_cast<double>(kWidth) / static_cast<double>(span) : 0.0;
  x1 = start == -1 ? m_rect.left : m_rect.left + static_cast<int>(static_cast<double>(start) * scale);
  x2 = end == -1 ? m_rect.right : m_rect.left + static_cast<int>(static_cast<double>(end) * scale);
}

std::string CFrameCell::CaptionText() const {
  // Slot times are in units of 100 ns, hence 1e-7 to get seconds. Otherwise the caption is a frame
  // number: 20000000 at 400000 per frame gives 50.
  if (m_bShowTime) return FormatTime(static_cast<double>(m_tSlotTime) * 1e-7, FALSE);
  // A cell that never learnt its frame duration counts frame 0 rather than divide by it.
  const int frame = m_tFrameDuration > 0 ? static_cast<int>(m_tSlotTime / m_tFrameDuration) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d fps", frame);
  return text;
}

void CFrameCell::Draw(CDC* dc) {
  if (!m_bVisible) return;
  DrawBackground(dc);
  // A cell reused for another time keeps its old pixels until the new frame arrives; these tests
  // keep that old image off the screen, leaving only background and caption.
  if (!m_bImagePending && HasPixels() && m_pFormat && m_tSlotTime == m_tImageTime) DrawFocus(dc);
  DrawCaption(dc);
}

void CFrameCell::DrawBackground(CDC* dc) {
  // The highlight covers the whole cell, so range bands are not drawn on a selected or
  // point-marked cell.
  if (m_bSelected || m_bPointMarked) {
    CBrush* old = dc->SelectObject(&m_highlightBrush);
    dc->Rectangle(&m_rect);
    dc->SelectObject(old);
    return;
  }
  CBrush* old = dc->SelectObject(&m_whiteBrush);
  dc->Rectangle(&m_rect);
  if (m_bRangeMarked && m_pMarks) {
    dc->SelectObject(&m_greyBrush);
    for (int i = 0; i < m_pMarks->GetCount(); ++i) {
      const tag_RangeMark& mark = m_pMarks->GetAt(i);
      RECT band = m_rect;
      int x1 = 0, x2 = 0;
      MarkBand(mark.llStart, mark.llEnd, mark.llSpan, x1, x2);
      band.left = x1;
      band.right = x2;
      dc->Rectangle(&band);
    }
  }
  dc->SelectObject(old);
}

// SelectTime calls this without going through Draw, hence its own visibility test. The image is
// centred in the space above the caption.
void CFrameCell::DrawFocus(CDC* dc) {
  if (!m_bVisible) return;
  const int w = m_pFormat ? m_pFormat->biWidth : 0;
  // A top-down bitmap has a negative height; only its size matters for the layout.
  const int h = m_pFormat ? std::abs(static_cast<int>(m_pFormat->biHeight)) : 0;
  const int spareWidth = kWidth - w;
  const int spareHeight = kHeight - kCaptionHeight - h;
  if (m_bSelected) {
    RECT focus;
    // The frame lies one pixel outside the image on every side: DrawImage starts at half the spare
    // width and half the spare height plus 3, while the frame starts one pixel before that and is
    // two pixels larger.
    focus.left = m_rect.left + spareWidth / 2 - 1;
    focus.top = m_rect.top + spareHeight / 2 + 2;
    focus.right = focus.left + w + 2;
    focus.bottom = focus.top + h + 2;
    dc->FrameRect(&focus, &m_blackBrush);
    dc->DrawFocusRect(&focus);
  }
  DrawImage(dc, spareWidth, spareHeight);
  // From here on Draw may show the image again whenever the cell is repainted.
  m_bImagePending = FALSE;
}

void CFrameCell::DrawImage(CDC* dc, int spareWidth, int spareHeight) {
  if (!m_pFormat || m_pixels.empty()) return;
  const int w = m_pFormat->biWidth;
  const int h = std::abs(static_cast<int>(m_pFormat->biHeight));
  if (w <= 0 || h <= 0) return;
  // The frames come with rows packed one after another; a DIB wants each row
  // padded to four bytes.
  const size_t rowBytes = static_cast<size_t>(m_pFormat->biBitCount) * static_cast<size_t>(w) / 8;
  // For 5 pixels of 24 bits a row has 15 bytes and gets 1 more, making 16; a row of 16 bytes gets
  // none.
  const size_t fill = rowBytes % 4 == 0 ? 0 : 4 - rowBytes % 4;
  std::vector<BYTE> padded((rowBytes + fill) * static_cast<size_t>(h), 0);
  for (int row = 0; row < h; ++row) {
    const size_t from = rowBytes * static_cast<size_t>(row);
    if (from >= m_pixels.size()) break;  // a short frame leaves the rest black
    // The last row of a short frame may be incomplete, and only the bytes that exist are copied.
    const size_t count = std::min(rowBytes, m_pixels.size() - from);
    std::memcpy(padded.data() + (rowBytes + fill) * static_cast<size_t>(row), m_pixels.data() + from, count);
  }
  ::StretchDIBits(dc->GetSafeHdc(), m_rect.left + spareWidth / 2, m_rect.top + spareHeight / 2 + 3, w, h, 0, 0, w,
                  h, padded.data(), reinterpret_cast<const BITMAPINFO*>(m_pFormat), DIB_RGB_COLORS, SRCCOPY);
}

void CFrameCell::DrawCaption(CDC* dc) {
  const COLORREF oldColour =
      dc->SetTextColor((m_bSelected || m_bPointMarked) ? RGB(255, 255, 255) : RGB(0, 0, 0));
  // Transparent text keeps the highlight or the range bands visible behind the caption. Mode and
  // colour are put back below because the device context belongs to the caller.
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  RECT box = m_rect;
  box.top = box.bottom - kCaptionTextHeight;
  const std::string text = CaptionText();
  dc->DrawText(text.c_str(), static_cast<int>(text.size()), &box, DT_CENTER);
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldColour);
}

// Redraws first, then reports. Only a cell that becomes selected is reported, whatever notify says
// on deselection. The queue takes precedence over the window. What is passed is the address of the
// cell's slot time, so its value changes once the cell is given another time.
void CFrameCell::Select(CDC* dc, BOOL selected, BOOL notify) {
  m_bSelected = selected;
  Draw(dc);
  if (!m_bSelected || !notify) return;
  if (m_pDeferredSelections)
    m_pDeferredSelections->push_back(&m_tSlotTime);
  else if (m_hNotifyWnd)
    ::SendMessage(m_hNotifyWnd, WM_GRID_CELL_SELECTED, reinterpret_cast<WPARAM>(&m_tSlotTime), 0);
}

void CFrameCell::AddRangeMark(CDC* dc, BOOL marked) {
  m_bRangeMarked = marked;
  m_bPointMarked = FALSE;
  // Both ends are -1, so the band fills the whole cell. The mark goes into the time slot's own
  // list, which LayoutPage attached, and is therefore still there when the same page is laid out
  // again.
  if (m_pMarks) m_pMarks->Add(tag_RangeMark{-1, -1, 1});
  Draw(dc);
}

// ---------------------------------------------------------------- CFrameGrid

CFrameGrid::CFrameGrid() {
  for (int i = 0; i < kCellCount; ++i) Add(new CFrameCell(static_cast<UINT>(i)));
  m_backgroundBrush.CreateSolidBrush(RGB(0, 0, 0));
}

CFrameGrid::~CFrameGrid() = default;

// Makes every cell queue its selections in one shared list until TakeDeferredSelections is called.
void CFrameGrid::DeferSelections() {
  for (int i = 0; i < GetCount(); ++i) GetAt(i)->m_pDeferredSelections = &m_deferred;
}

std::vector<LONGLONG*> CFrameGrid::TakeDeferredSelections() {
  for (int i = 0; i < GetCount(); ++i) GetAt(i)->m_pDeferredSelections = nullptr;
  std::vector<LONGLONG*> taken;
  // The swap hands over the entries and leaves the queue empty for the next round. They point into
  // the cells, so they should be read before another layout changes the slot times.
  taken.swap(m_deferred);
  return taken;
}

RECT CFrameGrid::GetCellRect(UINT position, int width, int height) const {
  // Only whole cells count: an area three and a half cells wide has 3 columns, and position 7 then
  // falls in column 1 of row 2.
  int columns = (m_area.right - m_area.left) / CFrameCell::kWidth;
  if (columns < 1) columns = 1;  // narrower than one cell: one column rather than a division by zero
  const int column = static_cast<int>(position) % columns;
  const int row = static_cast<int>(position) / columns;
  RECT rect;
  rect.left = m_area.left + width * column;
  rect.top = m_area.top + height * row;
  rect.right = m_area.left + width * (column + 1);
  rect.bottom = m_area.top + height * (row + 1);
  return rect;
}

void CFrameGrid::Layout(CFrameCell* cell) {
  if (cell->m_bVisible) cell->m_rect = GetCellRect(cell->m_nPosition, CFrameCell::kWidth, CFrameCell::kHeight);
}

// Also places cells that are not visible, which Layout leaves where they were.
void CFrameGrid::LayoutAll() {
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    cell->m_rect = GetCellRect(cell->m_nPosition, CFrameCell::kWidth, CFrameCell::kHeight);
  }
}

// Finds a cell for time t in two passes, first a cached image and then a cell to overwrite. The
// result is visible; it is marked as pending only when its image still has to be fetched. Returns
// null when every cell is in use.
CFrameCell* CFrameGrid::ChooseCell(LONGLONG t) {
  // A cell that already holds the frame of this time.
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    // A taken cell already serves an earlier slot of this page, so two slots with the same time
    // don't share one.
    if (!cell->m_bTaken && cell->m_tImageTime == t && cell->HasPixels()) {
      cell->m_bVisible = TRUE;
      cell->m_bImagePending = FALSE;
      return cell;
    }
  }
  // Otherwise a free cell: an empty one, or one whose image no later page is
  // likely to ask for again (not on the interval grid of this page), before the
  // cached image farthest away.
  const LONGLONG interval = m_tInterval > 0 ? m_tInterval : 1;
  CFrameCell* farthest = nullptr;
  LONGLONG farthestDistance = -1;
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    if (cell->m_bVisible || cell->m_bTaken) continue;
    const LONGLONG distance = Distance(cell->m_tImageTime, t);
    // With an interval of 10 and t = 100, an image at 73 is 27 away, off the grid, and is given up
    // at once. One at 120 lies on the grid, so it is given up only if no better cell turns up and
    // it is the farthest.
    if (!cell->HasPixels() || distance < interval || distance % interval != 0) {
      farthest = cell;
      break;
    }
    if (distance > farthestDistance) {
      farthest = cell;
      farthestDistance = distance;
    }
  }
  if (farthest) {
    farthest->m_bVisible = TRUE;
    farthest->m_bImagePending = TRUE;
  }
  return farthest;
}

void CFrameGrid::LayoutPage(tag_PageLayout& layout) {
  m_tInterval = layout.llInterval;
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    // All cells are reset before the first is chosen, since ChooseCell goes by these flags. Pixels
    // and image times stay untouched, and that is what makes the cache work.
    cell->m_bVisible = cell->m_bSelected = cell->m_bPointMarked = cell->m_bRangeMarked = cell->m_bTaken = FALSE;
    cell->m_pMarks = nullptr;
    // No frame time equals -1, so a cell left off the page isn't mistaken for one that waits for a
    // frame.
    cell->m_tSlotTime = -1;
    cell->m_bShowTime = layout.bShowTime;
    cell->m_tFrameDuration = m_tFrameDuration;
    cell->m_hNotifyWnd = m_hNotifyWnd;
  }
  if (layout.pPage) {
    for (int k = 0; k < layout.pPage->GetCount(); ++k) {
      CTimeSlot* slot = layout.pPage->GetAt(k);
      CFrameCell* cell = ChooseCell(slot->m_time);
      if (!cell) continue;
      cell->m_bTaken = TRUE;
      cell->m_tSlotTime = slot->m_time;
      // The position is the slot's index in the page, so a slot without a cell leaves its place
      // empty and the others don't move up.
      cell->m_nPosition = static_cast<UINT>(k);
      cell->m_bPointMarked = slot->m_bPoint;
      cell->m_bRangeMarked = slot->m_bInRange;
      // Points into the slot itself, so the page must live until the next layout detaches the
      // cells from it.
      cell->m_pMarks = &slot->m_marks;
      if (slot->m_bCurrent) {
        cell->m_bSelected = TRUE;
        // Tells the caller which time is selected; left as it was when no slot is current.
        layout.llSelectedTime = slot->m_time;
      }
    }
  }
  for (int i = 0; i < GetCount(); ++i) Layout(GetAt(i));
}

// Prefers the cell laid out for this time and otherwise takes one that isn't visible, which stays
// hidden and acts as a cache entry. The pending flag isn't touched, so Draw leaves out the image
// until that flag is cleared, as DrawFocus does. Returns null when neither kind of cell exists.
CFrameCell* CFrameGrid::PutFrame(const tag_GrabbedFrame& frame) {
  CFrameCell* cell = nullptr;
  for (int i = 0; i < GetCount() && !cell; ++i)
    if (GetAt(i)->m_tSlotTime == frame.llTime) cell = GetAt(i);
  for (int i = 0; i < GetCount() && !cell; ++i)
    if (!GetAt(i)->m_bVisible) cell = GetAt(i);
  if (!cell) return nullptr;
  cell->m_bShowTime = frame.bShowTime;
  // Only the pointer is kept, so the format must outlive the cell's use of it.
  cell->m_pFormat = frame.pFormat;
  cell->m_tSlotTime = frame.llTime;
  cell->m_tImageTime = frame.llTime;
  cell->m_hNotifyWnd = m_hNotifyWnd;
  cell->m_tFrameDuration = m_tFrameDuration;
  // A frame of another size (another format) gets a buffer of its own size.
  if (cell->m_pixels.size() != frame.dwBytes) cell->m_pixels.assign(frame.dwBytes, 0);
  Layout(cell);
  if (frame.pPixels && frame.dwBytes) std::memcpy(cell->m_pixels.data(), frame.pPixels, frame.dwBytes);
  return cell;
}

// Shows the frame of this time from the cache, without notifying anyone; 0 means that no cell has
// it ready.
int CFrameGrid::SelectTime(CDC* dc, LONGLONG time) {
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    if (cell->m_tImageTime == time && cell->HasPixels() && !cell->m_bImagePending) {
      cell->m_bVisible = TRUE;
      cell->DrawFocus(dc);
      return 1;
    }
  }
  return 0;
}

CFrameCell* CFrameGrid::GetSelectedCell() const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetAt(i)->m_bSelected) return GetAt(i);
  return nullptr;
}

void CFrameGrid::SelectAtPoint(CDC* dc, int x, int y) {
  const POINT point{x, y};
  CFrameCell* selected = GetSelectedCell();
  // A click on the cell that is already selected changes nothing and sends no second notification.
  if (selected && selected->HitTest(point)) return;
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    if (cell->m_bVisible && cell->HitTest(point)) {
      // The old cell is cleared first, so there is never a moment with two selected cells for
      // GetSelectedCell to choose between.
      if (selected) selected->Select(dc, FALSE, TRUE);
      cell->Select(dc, TRUE, TRUE);
      return;
    }
  }
}

void CFrameGrid::SelectContaining(CDC* dc, const LONGLONG& time) {
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    // Each image stands for the interval that starts at its own time: with an interval of 10, the
    // image at 20 contains 20 to 29 but not 30.
    const LONGLONG s = cell->m_tImageTime;
    // A cell that never held a frame has no interval to contain the time.
    if (!cell->m_bVisible || s < 0 || !(s <= time && time < s + m_tInterval)) continue;
    CFrameCell* selected = GetSelectedCell();
    if (cell == selected) return;
    if (selected) selected->Select(dc, FALSE, TRUE);
    // The time came from the caller, so the selection isn't reported back.
    cell->Select(dc, TRUE, FALSE);
    return;
  }
}

void CFrameGrid::MarkRange(CDC* dc, LONGLONG start, LONGLONG end) {
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    // The end is excluded, so the cell that starts exactly at the end of the range stays unmarked.
    if (cell->m_bVisible && cell->m_tSlotTime >= start && cell->m_tSlotTime < end) cell->AddRangeMark(dc, TRUE);
  }
}

// Moves the point mark to the selected cell; with no selection the visible marks are simply
// removed. The selected cell needs no redraw, because selection and point mark have the same
// highlight.
void CFrameGrid::MovePointMark(CDC* dc) {
  CFrameCell* selected = GetSelectedCell();
  for (int i = 0; i < GetCount(); ++i) {
    CFrameCell* cell = GetAt(i);
    if (cell->m_bVisible && cell != selected && cell->m_bPointMarked) {
      cell->m_bPointMarked = FALSE;
      cell->Draw(dc);
    }
  }
  if (selected) selected->m_bPointMarked = TRUE;
}

void CFrameGrid::Paint(CDC* dc) {
  int visible = 0;
  for (int i = 0; i < GetCount(); ++i) {
    GetAt(i)->Draw(dc);
    if (GetAt(i)->m_bVisible) ++visible;
  }
  // Blackens the places after the last visible cell, for example from position 7 on when 7 cells
  // are visible, so nothing of a fuller earlier page remains. With no visible cell nothing is
  // filled.
  if (visible > 0 && visible < kPageSlots) {
    for (int p = visible; p < kPageSlots; ++p) {
      const RECT rect = GetCellRect(static_cast<UINT>(p), CFrameCell::kWidth, CFrameCell::kHeight);
      dc->FillRect(&rect, &m_backgroundBrush);
    }
  }
}

void CFrameGrid::DrawAll(CDC* dc) { Paint(dc); }

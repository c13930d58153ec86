/*
 * Draws two panes that share one frame: the base clears the panel, draws the lines and the status
 * line, and then lets the pane add its content. The derived panes supply the DC and the panel
 * rectangle through virtual calls, so position text can also be drawn outside a paint. The grabber
 * pane wraps its grid work in the grid's recursive lock, because a worker thread may call in too.
 * Clicks collect the selections they cause under that lock and send them to the parent after it is
 * released. The player pane holds no picture itself and asks its parent for the current frame at
 * each paint.
 */
#include "preview_panes.h"

#include "context_menu.h"
#include "ranges_messages.h"

#include <functional>

namespace {

// The views' context menu and the commands the views look at.
constexpr UINT kPlay = 32802;
constexpr UINT kPause = 32804;
constexpr UINT kStop = 32805;
constexpr UINT kPrevPage = 32807;
constexpr UINT kNextPage = 32808;
constexpr UINT kIntervalCoarser = 32812;
constexpr UINT kIntervalFiner = 32813;
constexpr UINT kRemoveFragment = 32816;

}  // namespace

// ---------------------------------------------------------------- CPreviewPane

CPreviewPane::CPreviewPane(const char* name) : m_name(name) {
  m_backgroundBrush.CreateSolidBrush(RGB(0, 0, 0));
  m_linePen.CreatePen(PS_SOLID, 1, RGB(0xB4, 0xB4, 0xB4));
  m_font.CreateFont(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Microsoft Sans Serif");
}

CPreviewPane::~CPreviewPane() = default;

void CPreviewPane::GetPanelRect(RECT*) {}
void CPreviewPane::DrawHeader(CDC*, int, int, int, int) {}
void CPreviewPane::DrawContent(CDC*) {}

// The order matters: the rectangle wipes the whole panel, so lines, labels and content must follow
// it. The line pen stays selected across the header and the status line, whose MoveTo and LineTo
// calls rely on it, and the old pen is back before the content is drawn.
void CPreviewPane::Paint(CDC* dc) {
  RECT rect{};
  GetPanelRect(&rect);
  CBrush* oldBrush = dc->SelectObject(&m_backgroundBrush);
  dc->Rectangle(&rect);
  dc->SelectObject(oldBrush);
  CPen* oldPen = dc->SelectObject(&m_linePen);
  DrawHeader(dc, rect.left, rect.top, rect.right, rect.bottom);
  DrawStatusLine(dc, rect.left, rect.top, rect.right, rect.bottom);
  dc->SelectObject(oldPen);
  DrawContent(dc);
}

// Everything is measured from the panel's bottom: in a panel 300 high the line lies at y 272 and
// the labels fill 280 to 300. The position is forced because the panel has just been wiped, while
// m_lastPositionText may still hold the same text and would suppress the drawing.
void CPreviewPane::DrawStatusLine(CDC* dc, int, int, int right, int bottom) {
  dc->MoveTo(1, bottom - 28);
  dc->LineTo(right - 1, bottom - 28);
  ShowPosition(m_tPosition, TRUE);
  DrawLabel(dc, RECT{10, bottom - 20, 100, bottom}, m_name.GetString());
}

// Times count 100-nanosecond units, and the integer division drops the fraction before the
// conversion: 25000000 becomes 2 seconds, not 2.5.
std::string CPreviewPane::PositionText(LONGLONG time) const {
  const std::string position = FormatTime(static_cast<double>(time / 10000000), FALSE);
  const std::string length = FormatTime(static_cast<double>(m_tLength / 10000000), FALSE);
  return position + "/" + length;
}

// Compares the finished text rather than the time, so frequent position reports cost no drawing
// until the visible text changes: 21000000 and 29000000 both show second 2. It fetches its own DC,
// which lets it run outside WM_PAINT.
void CPreviewPane::ShowPosition(LONGLONG time, BOOL force) {
  const std::string text = PositionText(time);
  if (!force && m_lastPositionText == text.c_str()) return;
  RECT panel{};
  GetPanelRect(&panel);
  if (CDC* dc = GetPaintDC()) {
    DrawLabel(dc, RECT{panel.right - 100, panel.bottom - 20, panel.right, panel.bottom}, text);
    ReleasePaintDC(dc);
  }
  m_lastPositionText = text.c_str();
}

// Fills the box first so that a shorter text leaves nothing of a longer one behind. Font and
// colours are put back because the DC belongs to the caller, and m_font must not stay selected in
// it.
void CPreviewPane::DrawLabel(CDC* dc, const RECT& rect, const std::string& text) {
  RECT box = rect;
  dc->FillRect(&box, &m_backgroundBrush);
  const COLORREF oldText = dc->SetTextColor(RGB(255, 255, 255));
  const COLORREF oldBack = dc->SetBkColor(RGB(0, 0, 0));
  CFont* oldFont = dc->SelectObject(&m_font);
  dc->DrawText(text.c_str(), static_cast<int>(text.size()), &box, 0);
  dc->SelectObject(oldFont);
  dc->SetBkColor(oldBack);
  dc->SetTextColor(oldText);
}

namespace {

// The dialog decides by its reply to a sent message, so this waits for the answer. A view without
// a parent reports the command as disabled.
bool EnabledByDialog(CWnd* view, UINT command) {
  CWnd* dialog = view->GetParent();
  return dialog && dialog->SendMessage(WM_QUERY_COMMAND_ENABLED, command, 0) != 0;
}

}  // namespace

// ---------------------------------------------------------------- CGrabberPane

BEGIN_MESSAGE_MAP(CGrabberPane, CStatic)
  ON_MESSAGE(WM_PANE_SET_STATUS, OnSetStatus)
  ON_MESSAGE(WM_PANE_SET_POSITION, OnSetPosition)
  ON_MESSAGE(WM_GRID_PUT_FRAME, OnPutFrame)
  ON_MESSAGE(WM_GRID_NEW_PAGE, OnNewPage)
  ON_MESSAGE(WM_GRID_SELECT_TIME, OnSelectTime)
  ON_MESSAGE(WM_GRID_SELECT_CONTAINING, OnSelectContaining)
  ON_WM_SHOWWINDOW()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_RBUTTONDOWN()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CGrabberPane::CGrabberPane() : CPreviewPane("Grabber") {}
CGrabberPane::~CGrabberPane() = default;

// Gives null until the window exists, so callers must test it; a DC that was given has to go back
// through ReleasePaintDC.
CDC* CGrabberPane::GetPaintDC() { return GetSafeHwnd() ? GetDC() : nullptr; }
void CGrabberPane::ReleasePaintDC(CDC* dc) { ReleaseDC(dc); }
void CGrabberPane::GetPanelRect(RECT* rect) { GetClientRect(rect); }

void CGrabberPane::DrawContent(CDC* dc) {
  std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
  m_grid.DrawAll(dc);
}

// Call this without the grid lock: SendMessage waits for the receiver, and a receiver on another
// thread that wants the same lock would never answer.
void CGrabberPane::SendSelections(const std::vector<LONGLONG*>& selections) {
  for (LONGLONG* time : selections)
    if (m_grid.m_hNotifyWnd) ::SendMessage(m_grid.m_hNotifyWnd, WM_GRID_CELL_SELECTED, reinterpret_cast<WPARAM>(time), 0);
}

// The inner block ends the lock before the DC is released. The other grid operations here follow
// the same pattern: DC first, then the lock, then the drawing, then the release in reverse order.
void CGrabberPane::RepaintGrid() {
  CDC* dc = GetPaintDC();
  if (!dc) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    m_grid.Paint(dc);
  }
  ReleasePaintDC(dc);
}

int CGrabberPane::SelectTime(LONGLONG time) {
  CDC* dc = GetPaintDC();
  if (!dc) return 0;
  int found = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    found = m_grid.SelectTime(dc, time);
  }
  ReleasePaintDC(dc);
  return found;
}

// Without a window the frame is not stored at all, unlike in OnPutFrame, which stores it and
// leaves out only the drawing.
void CGrabberPane::PutFrame(const tag_GrabbedFrame& frame) {
  CDC* dc = GetPaintDC();
  if (!dc) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    if (CFrameCell* cell = m_grid.PutFrame(frame)) cell->DrawFocus(dc);
  }
  ReleasePaintDC(dc);
}

void CGrabberPane::MovePointMark() {
  CDC* dc = GetPaintDC();
  if (!dc) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    m_grid.MovePointMark(dc);
  }
  ReleasePaintDC(dc);
}

void CGrabberPane::MarkRange(LONGLONG start, LONGLONG end) {
  CDC* dc = GetPaintDC();
  if (!dc) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    m_grid.MarkRange(dc, start, end);
  }
  ReleasePaintDC(dc);
}

// Clears the range mark of this one cell and redraws it at once. With no cell or no window the
// flag stays as it was.
void CGrabberPane::ClearMarks(CFrameCell* cell) {
  if (!cell) return;
  CDC* dc = GetPaintDC();
  if (!dc) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    cell->m_bRangeMarked = FALSE;
    cell->Draw(dc);
  }
  ReleasePaintDC(dc);
}

LRESULT CGrabberPane::OnSetStatus(WPARAM, LPARAM) { return 0; }

// wParam points to the sender's time, which is copied during the call. A null pointer keeps the
// last position and merely refreshes the text if it differs.
LRESULT CGrabberPane::OnSetPosition(WPARAM wParam, LPARAM) {
  if (wParam) m_tPosition = *reinterpret_cast<const LONGLONG*>(wParam);
  ShowPosition(m_tPosition, FALSE);
  return 0;
}

// Returns the address of the cell that took the frame, or 0 when there was no frame or no cell for
// it. The DC may be null here, hence the separate tests before drawing and releasing.
LRESULT CGrabberPane::OnPutFrame(WPARAM wParam, LPARAM) {
  if (!wParam) return 0;
  const auto& frame = *reinterpret_cast<const tag_GrabbedFrame*>(wParam);
  CDC* dc = GetPaintDC();
  CFrameCell* cell = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    cell = m_grid.PutFrame(frame);
    if (cell && dc) cell->DrawFocus(dc);
  }
  if (dc) ReleasePaintDC(dc);
  return reinterpret_cast<LRESULT>(cell);
}

LRESULT CGrabberPane::OnNewPage(WPARAM wParam, LPARAM) {
  if (!wParam) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
  m_grid.LayoutPage(*reinterpret_cast<tag_PageLayout*>(wParam));
  return 0;
}

LRESULT CGrabberPane::OnSelectTime(WPARAM wParam, LPARAM) {
  return wParam ? SelectTime(*reinterpret_cast<const LONGLONG*>(wParam)) : 0;
}

LRESULT CGrabberPane::OnSelectContaining(WPARAM wParam, LPARAM) {
  if (!wParam) return 0;
  CDC* dc = GetPaintDC();
  if (!dc) return 0;
  std::vector<LONGLONG*> selections;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    // Deferring, selecting and taking the result happen under one lock, so selections made by
    // another thread cannot slip into this list.
    m_grid.DeferSelections();
    m_grid.SelectContaining(dc, *reinterpret_cast<const LONGLONG*>(wParam));
    selections = m_grid.TakeDeferredSelections();
  }
  ReleasePaintDC(dc);
  SendSelections(selections);
  return 0;
}

void CGrabberPane::OnShowWindow(BOOL show, UINT status) {
  CStatic::OnShowWindow(show, status);
  RECT client{};
  GetClientRect(&client);
  std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
  // Leaves 25 pixels at the bottom for the position text: a client area of 400 x 300 gives the
  // grid 400 x 275. The parent handle and the frame duration are copied here as well, so a later
  // change of m_tFrameDuration reaches the grid only with the next show message.
  m_grid.m_area = RECT{0, 0, client.right, client.bottom - 25};
  CWnd* parent = GetParent();
  m_grid.m_hNotifyWnd = parent ? parent->GetSafeHwnd() : nullptr;
  m_grid.m_tFrameDuration = m_tFrameDuration;
  m_grid.LayoutAll();
}

void CGrabberPane::OnLButtonDown(UINT flags, CPoint point) {
  SelectAt(point);
  CStatic::OnLButtonDown(flags, point);
}

void CGrabberPane::SelectAt(POINT point) {
  if (CDC* dc = GetPaintDC()) {
    std::vector<LONGLONG*> selections;
    {
      std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
      m_grid.DeferSelections();
      m_grid.SelectAtPoint(dc, point.x, point.y);
      selections = m_grid.TakeDeferredSelections();
    }
    ReleasePaintDC(dc);
    SendSelections(selections);
  }
}

void CGrabberPane::OnLButtonDblClk(UINT flags, CPoint point) {
  CStatic::OnLButtonDblClk(flags, point);
  LONGLONG* slotTime = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    CFrameCell* cell = m_grid.GetSelectedCell();
    // Only the address is taken under the lock; the message goes out after it. The parent receives
    // a pointer into the cell itself, not a copy of the time.
    if (cell && cell->m_bVisible) slotTime = &cell->m_tSlotTime;
  }
  if (slotTime)
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_GRID_CELL_OPEN, reinterpret_cast<WPARAM>(slotTime), 0);
}

void CGrabberPane::OnRButtonDown(UINT, CPoint point) {
  // Selects first, so that the menu's state describes the cell under the pointer and not the one
  // selected before.
  SelectAt(point);
  std::vector<tag_MenuItemState> items;
  for (UINT command : {kPrevPage, kNextPage, kIntervalCoarser, kIntervalFiner})
    items.push_back({command, false, EnabledByDialog(this, command)});
  BOOL marked = FALSE;
  {
    // The lock covers just the reading of the mark and is gone before the menu call. Removing a
    // fragment is offered only when the selected cell carries a range mark.
    std::lock_guard<std::recursive_mutex> lock(m_grid.Lock());
    CFrameCell* cell = m_grid.GetSelectedCell();
    marked = cell && cell->m_bRangeMarked;
  }
  items.push_back({kRemoveFragment, false, marked != FALSE});
  ShowContextMenu(GetParent(), 2, items);
}

void CGrabberPane::OnPaint() {
  CPaintDC dc(this);
  Paint(&dc);
}

// ---------------------------------------------------------------- CPlayerPane

BEGIN_MESSAGE_MAP(CPlayerPane, CStatic)
  ON_MESSAGE(WM_PANE_SET_STATUS, OnSetStatus)
  ON_MESSAGE(WM_PANE_SET_POSITION, OnSetPosition)
  ON_WM_RBUTTONDOWN()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CPlayerPane::CPlayerPane() : CPreviewPane("Player") {}
CPlayerPane::~CPlayerPane() = default;

CDC* CPlayerPane::GetPaintDC() { return GetSafeHwnd() ? GetDC() : nullptr; }
void CPlayerPane::ReleasePaintDC(CDC* dc) { ReleaseDC(dc); }
void CPlayerPane::GetPanelRect(RECT* rect) { GetClientRect(rect); }

void CPlayerPane::DrawHeader(CDC* dc, int, int, int right, int) {
  dc->MoveTo(1, 25);
  dc->LineTo(right - 1, 25);
  DrawLabel(dc, RECT{5, 5, 600, 20}, m_title.GetString());
}

void CPlayerPane::DrawContent(CDC* dc) {
  BYTE* pixels = nullptr;
  BITMAPINFOHEADER* format = nullptr;
  // The parent fills in both pointers through the message. If either stays null, the black panel
  // is left as it is. Nothing is freed here after drawing.
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_GET_CURRENT_FRAME, reinterpret_cast<WPARAM>(&pixels), reinterpret_cast<LPARAM>(&format));
  if (!pixels || !format) return;
  const int w = format->biWidth;
  // A negative biHeight means rows stored from the top down. Only the size is made positive; the
  // header goes to StretchDIBits unchanged, so the row order is still respected.
  const int h = format->biHeight < 0 ? -format->biHeight : format->biHeight;
  ::StretchDIBits(dc->GetSafeHdc(), 0, 0, w, h, 0, 0, w, h, pixels, reinterpret_cast<const BITMAPINFO*>(format),
                  DIB_RGB_COLORS, SRCCOPY);
}

// A null text empties the title. The label is drawn right away instead of waiting for a repaint,
// and the stored state later picks the marked entry of the context menu.
LRESULT CPlayerPane::OnSetStatus(WPARAM wParam, LPARAM lParam) {
  m_title = wParam ? reinterpret_cast<const char*>(wParam) : "";
  m_nPlayState = static_cast<int>(lParam);
  if (CDC* dc = GetPaintDC()) {
    DrawLabel(dc, RECT{5, 5, 600, 20}, m_title.GetString());
    ReleasePaintDC(dc);
  }
  return 0;
}

LRESULT CPlayerPane::OnSetPosition(WPARAM wParam, LPARAM) {
  if (wParam) m_tPosition = *reinterpret_cast<const LONGLONG*>(wParam);
  ShowPosition(m_tPosition, FALSE);
  return 0;
}

void CPlayerPane::OnRButtonDown(UINT, CPoint) {
  // The play state marks exactly one of these three for 2, 1 or 0, and they are always enabled;
  // the page commands depend on the dialog's answer.
  std::vector<tag_MenuItemState> items = {
      {kPlay, m_nPlayState == 2, true}, {kPause, m_nPlayState == 1, true}, {kStop, m_nPlayState == 0, true}};
  for (UINT command : {kPrevPage, kNextPage}) items.push_back({command, false, EnabledByDialog(this, command)});
  ShowContextMenu(GetParent(), 1, items);
}

void CPlayerPane::OnPaint() {
  CPaintDC dc(this);
  Paint(&dc);
}

/*
 * Plays a media file through a DirectShow graph inside a dialog page. CPlayerGraph gives the graph
 * its video owner window and fits the picture into it; CPlayerWindow holds that graph and hands
 * its interfaces to the playback controller. Toolbar and slider input goes to the controller as
 * calls, while text, position and state arrive as WM_PLAYBACK_ messages that update the controls.
 * CloseMedia has to stop the controller before the graph goes, so it runs before each open, when
 * the window is destroyed and in the destructor.
 */
#include "player_window.h"

#include "preview_mode_dialog.h"
#include "ranges_messages.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// ---------------------------------------------------------------- graph

CPlayerGraph::~CPlayerGraph() {
  // The graph's filters call back into the frame buffer this object holds.
  Close();
  ReleaseGraph();
}

void CPlayerGraph::OnStatusText(CString text) {
  if (m_page.GetSafeHwnd()) m_page.SetDlgItemText(IDC_PLAYER_STATUS, text);
}

HWND CPlayerGraph::GetVideoOwnerWindow() { return ::GetDlgItem(m_page.GetSafeHwnd(), IDC_PLAYER_VIDEO); }

void CPlayerGraph::GetViewClientRect(RECT* rect) {
  *rect = RECT{};
  // Without a video control the rectangle stays empty, and GetVideoBox then reports a box of size
  // 0.
  if (const HWND video = GetVideoOwnerWindow()) ::GetClientRect(video, rect);
}

void CPlayerGraph::GetVideoBox(int* x, int* y, int* width, int* height) {
  RECT r{};
  GetViewClientRect(&r);
  *x = r.left;
  *y = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}

// Only the size is kept, as the picture's natural size; PlaceVideo works out the position from it.
void CPlayerGraph::StoreVideoRect(int left, int top, int right, int bottom) {
  m_pictureWidth = right - left;
  m_pictureHeight = bottom - top;
}

void CPlayerGraph::PlaceVideo(int areaWidth, int areaHeight) {
  if (!m_pVideoWindow || m_pictureWidth <= 0 || m_pictureHeight <= 0) return;
  // The picture is shrunk to fit but never enlarged, keeps its proportions and is centred. For
  // 1280 x 720 in an area of 640 x 400 the scale is min(1, 0.5, 0.556) = 0.5, which gives 640 x
  // 360 at left 0, top 20. A very small page can make the area negative, which counts as 0 here.
  const double scale = std::min({1.0, double(std::max(areaWidth, 0)) / m_pictureWidth,
                                 double(std::max(areaHeight, 0)) / m_pictureHeight});
  const int w = static_cast<int>(m_pictureWidth * scale), h = static_cast<int>(m_pictureHeight * scale);
  m_videoLeft = (areaWidth - w) / 2;
  m_videoTop = (areaHeight - h) / 2;
  m_videoRight = m_videoLeft + w;
  m_videoBottom = m_videoTop + h;
  ApplyVideoRect();
}

// ---------------------------------------------------------------- page

namespace {

// The pictures of the toolbar, drawn here: 16 x 16 each, side by side.
enum Glyph { kGlyphPlay, kGlyphPause, kGlyphRewind, kGlyphToStart, kGlyphBack, kGlyphForward, kGlyphToEnd,
             // The order is that of the pictures in the strip, so a value is also the picture's
             // offset from the first one added to the toolbar. kGlyphCount has to stay last, since
             // it sizes the strip.
             kGlyphBegin, kGlyphEnd, kGlyphMode, kGlyphCount };
constexpr int kGlyphSize = 16;

// Buttons appear on the toolbar in the order of this table.
const struct {
  UINT command;
  int glyph;  // -1: a separator
} kButtons[] = {
    {kPlayerPlay, kGlyphPlay},       {kPlayerPause, kGlyphPause},   {kPlayerRewind, kGlyphRewind}, {0, -1},
    {kPlayerToStart, kGlyphToStart}, {kPlayerBack, kGlyphBack},     {kPlayerForward, kGlyphForward},
    {kPlayerToEnd, kGlyphToEnd},     {0, -1},                       {kPlayerSetBegin, kGlyphBegin},
    {kPlayerSetEnd, kGlyphEnd},      {0, -1},                       {kPlayerPreviewMode, kGlyphMode},
};

// 32-bit rows, top first, of the whole strip.
std::vector<DWORD> DrawGlyphs(COLORREF face) {
  const int width = kGlyphSize * kGlyphCount;
  // A COLORREF has red in its lowest byte, but these pixels have blue there, so the channels are
  // put together anew.
  const DWORD back = 0xFF000000u | (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  std::vector<DWORD> pixels(static_cast<size_t>(width) * kGlyphSize, back);
  int origin = 0;
  // origin is captured by reference and moves on with each glyph, so the drawing code uses
  // coordinates from 0 to 15. Dots outside that range are dropped and cannot spill into the
  // neighbouring picture.
  auto dot = [&](int x, int y) {
    if (x >= 0 && x < kGlyphSize && y >= 0 && y < kGlyphSize)
      pixels[static_cast<size_t>(y) * width + origin + x] = 0xFF202020u;
  };
  // Both corners are included: bar(4, 3, 6, 12) is 3 dots wide and 10 high.
  auto bar = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) dot(x, y);
  };
  // A triangle over rows 3-12 with its point at one side, `length` wide.
  auto triangle = [&](int x0, int length, bool right) {
    for (int y = 3; y <= 12; ++y) {
      // Integer division gives the slope. For length 7, rows 3 to 7 are 1, 2, 4, 5 and 7 dots
      // wide, and rows 8 to 12 mirror them. x0 is the flat side; the dots run from it towards the
      // point.
      const int reach = (length * (5 - std::abs(2 * y - 15) / 2)) / 5;
      for (int i = 0; i < reach; ++i) dot(right ? x0 + i : x0 - i, y);
    }
  };
  for (int g = 0; g < kGlyphCount; ++g, origin += kGlyphSize) {
    switch (g) {
      case kGlyphPlay: triangle(5, 7, true); break;
      case kGlyphPause: bar(4, 3, 6, 12); bar(9, 3, 11, 12); break;
      case kGlyphRewind: bar(4, 4, 11, 11); break;
      case kGlyphToStart: bar(3, 3, 4, 12); triangle(11, 6, false); break;
      case kGlyphBack: triangle(7, 5, false); triangle(13, 5, false); break;
      case kGlyphForward: triangle(2, 5, true); triangle(8, 5, true); break;
      case kGlyphToEnd: triangle(4, 6, true); bar(11, 3, 12, 12); break;
      case kGlyphBegin: bar(5, 2, 6, 13); bar(5, 2, 10, 3); bar(5, 12, 10, 13); break;
      case kGlyphEnd: bar(9, 2, 10, 13); bar(5, 2, 10, 3); bar(5, 12, 10, 13); break;
      case kGlyphMode:
        bar(2, 3, 13, 5);
        bar(2, 3, 2, 12);
        bar(13, 3, 13, 12);
        bar(2, 12, 13, 12);
        break;
      default: break;
    }
  }
  return pixels;
}

}  // namespace

BEGIN_MESSAGE_MAP(CPlayerWindow, CDialog)
  ON_MESSAGE(WM_PLAYBACK_TEXT, OnPlaybackText)
  ON_MESSAGE(WM_PLAYBACK_POSITION, OnPlaybackPosition)
  ON_MESSAGE(WM_PLAYBACK_STATE, OnPlaybackState)
  ON_WM_HSCROLL()
  ON_NOTIFY(NM_RELEASEDCAPTURE, IDC_PLAYER_SLIDER, OnSliderReleased)
  ON_WM_SIZE()
  ON_WM_DESTROY()
  ON_NOTIFY(NM_CLICK, IDC_PLAYER_TOOLBAR, OnToolbarClick)
END_MESSAGE_MAP()

CPlayerWindow::CPlayerWindow() : CDialog(IDD_PLAYER_WINDOW) {}

CPlayerWindow::~CPlayerWindow() { CloseMedia(); }

void CPlayerWindow::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PLAYER_SLIDER, m_slider);
}

BOOL CPlayerWindow::OnInitDialog() {
  CDialog::OnInitDialog();
  CreateToolBar();
  // A provisional range; OpenMedia replaces it with one that fits the media.
  m_slider.SetRange(0, 10000, TRUE);
  RECT client{};
  GetClientRect(&client);
  Layout(client.right - client.left, client.bottom - client.top);
  return TRUE;
}

void CPlayerWindow::CreateToolBar() {
  // The two CCS_ styles stop the toolbar from placing and sizing itself, so the rectangle set in
  // Layout holds.
  const DWORD style = WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NOPARENTALIGN | CCS_NORESIZE;
  if (!m_toolBar.Create(style, RECT{10, 0, 200, 30}, this, IDC_PLAYER_TOOLBAR)) return;
  // The picture size has to be set before AddBitmap, which cuts the strip into pictures of that
  // size.
  m_toolBar.SetBitmapSize(CSize(kGlyphSize, kGlyphSize));
  m_toolBar.SetButtonSize(CSize(kGlyphSize, kGlyphSize));
  const std::vector<DWORD> pixels = DrawGlyphs(::GetSysColor(COLOR_BTNFACE));
  m_glyphs.CreateBitmap(kGlyphSize * kGlyphCount, kGlyphSize, 1, 32, pixels.data());
  const int first = m_toolBar.AddBitmap(kGlyphCount, &m_glyphs);
  for (const auto& b : kButtons) {
    TBBUTTON button{};
    // For a separator iBitmap is not a picture but the width of the gap, here 8 pixels.
    button.iBitmap = b.glyph < 0 ? 8 : first + b.glyph;
    button.idCommand = static_cast<int>(b.command);
    button.fsState = TBSTATE_ENABLED;
    // Play and pause show the state the player reports (see the click handler).
    button.fsStyle = b.glyph < 0                                                  ? TBSTYLE_SEP
                     : (b.command == kPlayerPlay || b.command == kPlayerPause) ? TBSTYLE_CHECK
                                                                               : TBSTYLE_BUTTON;
    m_toolBar.AddButtons(1, &button);
  }
}

// Each child is checked because WM_SIZE can arrive before the slider is attached and the toolbar
// made. On a 400 x 300 page the video gets 380 x 200 at (10, 35), the slider starts at y 242 and
// the toolbar at y 265.
void CPlayerWindow::Layout(int w, int h) {
  if (CWnd* frame = GetDlgItem(IDC_PLAYER_FRAME)) frame->MoveWindow(0, 0, w, h);
  if (CWnd* video = GetDlgItem(IDC_PLAYER_VIDEO)) {
    video->ModifyStyle(0, WS_CLIPCHILDREN);
    video->MoveWindow(10, 35, w - 20, h - 100);
    if (m_graph) m_graph->PlaceVideo(w - 20, h - 100);
  }
  if (m_slider.GetSafeHwnd()) m_slider.MoveWindow(5, h - 58, w - 10, 20);
  if (m_toolBar.GetSafeHwnd()) m_toolBar.MoveWindow(10, h - 35, w - 20, 30);
}

void CPlayerWindow::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  Layout(cx, cy);
}

void CPlayerWindow::OpenMedia(const std::string& path) {
  // The previous media is closed before the path is looked at, so an empty path simply unloads it.
  CloseMedia();
  if (path.empty() || !m_pController) return;
  m_graph = std::make_unique<CPlayerGraph>(*this);
  const LONGLONG duration = m_graph->Open(path.c_str());
  // Success is judged by the interfaces rather than by the duration: without both control and
  // seeking the controller could not drive the graph.
  if (!m_graph->m_pMediaControl || !m_graph->m_pMediaSeeking) {
    m_graph.reset();  // the status text says why
    return;
  }
  CPlaybackController& c = *m_pController;
  c.m_ownerWindow = GetSafeHwnd();
  // From 100 ns units to seconds: 50000000 becomes 5.0.
  c.m_duration = static_cast<double>(duration) / 10000000.0;
  c.m_pSeeking = m_graph->m_pMediaSeeking;
  c.m_pControl = m_graph->m_pMediaControl;
  c.m_pEvents = m_graph->m_pMediaEvent.get();
  // Ten thousand steps over the media, or one a unit over the very shortest.
  const double steps = static_cast<double>(duration) / c.UnitsPerStep();
  m_slider.SetRange(0, static_cast<int>(std::clamp(steps, 1.0, 10000.0)), TRUE);
  m_slider.SetPos(0);
  RECT area{};
  if (CWnd* video = GetDlgItem(IDC_PLAYER_VIDEO)) video->GetClientRect(&area);
  // Opening a file does not resize the page, so the picture has to be placed here rather than
  // through Layout.
  m_graph->PlaceVideo(area.right, area.bottom);
}

void CPlayerWindow::CloseMedia() {
  if (m_pController) {
    // The worker ends before the graph it drives goes.
    m_pController->Quit();
    // The controller's references are dropped before the graph object is destroyed, so that they
    // do not keep its interfaces alive beyond it.
    m_pController->m_pSeeking.Release();
    m_pController->m_pControl.Release();
    m_pController->m_pEvents.Release();
  }
  m_graph.reset();
}

void CPlayerWindow::OnDestroy() {
  // WM_DESTROY reaches the page before its child windows are destroyed, so the graph is closed
  // while its video owner window still exists.
  CloseMedia();
  CDialog::OnDestroy();
}

LRESULT CPlayerWindow::OnPlaybackText(WPARAM wParam, LPARAM) {
  // wParam is a pointer to the text, so the sender has to keep the string alive until this handler
  // has run.
  if (wParam) SetDlgItemText(IDC_PLAYER_STATUS, reinterpret_cast<const char*>(wParam));
  return 0;
}

LRESULT CPlayerWindow::OnPlaybackPosition(WPARAM wParam, LPARAM) {
  // wParam points to the slider position instead of holding it, so the LONGLONG has to outlive the
  // message; a null pointer is ignored.
  if (wParam && m_slider.GetSafeHwnd()) m_slider.SetPos(static_cast<int>(*reinterpret_cast<const LONGLONG*>(wParam)));
  return 0;
}

LRESULT CPlayerWindow::OnPlaybackState(WPARAM wParam, LPARAM) {
  if (!m_toolBar.GetSafeHwnd()) return 0;
  // The check marks follow the reported state, with at most one of the two buttons checked. An
  // unknown state leaves both as they are.
  switch (static_cast<int>(wParam)) {
    case CPlaybackController::STATE_NONE:
      m_toolBar.CheckButton(kPlayerPlay, FALSE);
      m_toolBar.CheckButton(kPlayerPause, FALSE);
      break;
    case CPlaybackController::STATE_RUNNING:
      m_toolBar.CheckButton(kPlayerPlay, TRUE);
      m_toolBar.CheckButton(kPlayerPause, FALSE);
      break;
    case CPlaybackController::STATE_PAUSED:
      m_toolBar.CheckButton(kPlayerPause, TRUE);
      m_toolBar.CheckButton(kPlayerPlay, FALSE);
      break;
    default:
      break;
  }
  return 0;
}

void CPlayerWindow::OnHScroll(UINT, UINT, CScrollBar*) {
  // Scrolling never seeks by itself: the seek waits for OnSliderReleased, so one drag leads to one
  // seek rather than one for every step.
  if (m_pController) m_pController->PauseForSeek();
}

void CPlayerWindow::OnSliderReleased(NMHDR*, LRESULT* result) {
  if (m_pController) m_pController->SeekToStep(m_slider.GetPos());
  *result = 0;
}

void CPlayerWindow::OnToolbarClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const UINT command = static_cast<UINT>(reinterpret_cast<NMMOUSE*>(header)->dwItemSpec);
  // A click toggles a check button by itself: put back what the player last reported.
  if (command == kPlayerPlay || command == kPlayerPause) {
    const BOOL play = m_toolBar.IsButtonChecked(kPlayerPlay), pause = m_toolBar.IsButtonChecked(kPlayerPause);
    // Clicking an unchecked play button finds it checked here, so !play clears it again; it is
    // checked once STATE_RUNNING is reported.
    m_toolBar.CheckButton(command, command == kPlayerPlay ? !play : !pause);
  }
  OnToolCommand(command);
}

void CPlayerWindow::OnToolCommand(UINT command) {
  // Handled ahead of the controller check, so the dialog opens even when no controller is set.
  if (command == kPlayerPreviewMode) {
    CPreviewModeDialog dialog(this);
    dialog.DoModal();
    return;
  }
  if (!m_pController) return;
  CPlaybackController& c = *m_pController;
  switch (command) {
    case kPlayerPlay: c.Play(); break;
    case kPlayerPause: c.Pause(); break;
    case kPlayerRewind: c.Rewind(); break;
    case kPlayerToStart: c.SeekToStart(); break;
    case kPlayerToEnd: c.SeekToEnd(); break;
    case kPlayerForward: c.Forward(); break;
    case kPlayerBack: c.Back(); break;
    case kPlayerSetBegin:
    case kPlayerSetEnd:
      // The range editor is the parent window and gets the position divided by 100000, which turns
      // 100 ns units into hundredths of a second: 123400000 (12.34 s) is sent as 1234. A negative
      // position is sent as 0.
      if (CWnd* editor = GetParent())
        editor->SendMessage(command == kPlayerSetBegin ? WM_RANGE_SET_BEGIN : WM_RANGE_SET_END,
                            static_cast<WPARAM>(std::max<LONGLONG>(0, c.GetPosition() / 100000)), 0);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- stretched frame page

BEGIN_MESSAGE_MAP(CStretchedFramePage, CDialog)
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CStretchedFramePage::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // The frame control fills the whole client area; the check covers a WM_SIZE that comes before
  // the control exists.
  if (CWnd* frame = GetDlgItem(IDC_PLAYER_FRAME)) frame->MoveWindow(0, 0, cx, cy);
}
